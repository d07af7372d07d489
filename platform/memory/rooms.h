// old name, used by platform/httpx until it moves over
#pragma once

#include "platform/memory/buffers.h"
