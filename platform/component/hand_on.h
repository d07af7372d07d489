// The word a processor that hands batches on from a timer (after its consume call) gives the
// consumer it hands them to: when the timer next hands on what the processor holds. It gives it
// after each consume call and after each tick. A pipeline step listens: it waits for a hand-on the
// processor armed for at most a second, until it has come, and not at all for a later one.
#pragma once

#include <absl/time/time.h>

namespace platform::component {

struct HandOn {
  // From now until the timer is due to hand on what is held; infinite: nothing is held.
  absl::Duration in = absl::InfiniteDuration();
  // How long after it was armed the timer is due: the hold a batch is given (wait_duration,
  // decision_wait), or the period of a timer that hands on what it holds every period.
  absl::Duration armedFor = absl::InfiniteDuration();

  bool held() const { return in != absl::InfiniteDuration(); }
};

class HandOnListener {
 public:
  virtual ~HandOnListener() = default;
  // The processor's next hand-on; a default HandOn: nothing more comes from it unless it is given
  // another batch.
  virtual void nextHandOn(const HandOn& next) = 0;
};

// Tells `next` of the processor's next hand-on, if it listens (a consumer that does not is never
// told).
template <class Consumer>
void tellHandOn(Consumer& next, const HandOn& h) {
  if (auto* l = dynamic_cast<HandOnListener*>(&next)) l->nextHandOn(h);
}

}  // namespace platform::component
