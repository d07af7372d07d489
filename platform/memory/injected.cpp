#include "platform/memory/injected.h"

#include <utility>

namespace platform::memory {

namespace {
// The arming of the calling thread, until a budget takes it. A plain pointer, so that a budget
// made where nothing is armed reads one word.
constinit thread_local std::shared_ptr<detail::Injection>* armed = nullptr;
}  // namespace

namespace detail {
std::shared_ptr<Injection> takeArmedInjection() {
  if (armed == nullptr) return nullptr;
  return std::exchange(*std::exchange(armed, nullptr), nullptr);
}
}  // namespace detail

InjectedRefusal::InjectedRefusal(uint64_t at)
    : injection_(std::make_shared<detail::Injection>(at)) {
  armed_ = injection_;
  armed = &armed_;
}

InjectedRefusal::~InjectedRefusal() {
  if (armed == &armed_) armed = nullptr;
}

}  // namespace platform::memory
