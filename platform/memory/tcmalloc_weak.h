// tcmalloc's C entry points, declared weak: null unless tcmalloc is linked into the process, so
// that the allocator's settings, readings and giving back fall back to the C library's otherwise.
// Internal to platform/memory.
#pragma once

#include <cstddef>

extern "C" void MallocExtension_ReleaseFreeMemory(void) __attribute__((weak));
extern "C" void MallocExtension_ReleaseToSystem(size_t num_bytes) __attribute__((weak));
extern "C" void MallocExtension_MarkThreadTemporarilyIdle(void) __attribute__((weak));
extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value)
    __attribute__((weak));
extern "C" int MallocExtension_SetNumericProperty(const char* property, size_t value)
    __attribute__((weak));
