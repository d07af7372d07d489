// The word a processor that hands batches on after its consume call (from a timer) may give the
// consumer it hands them to: that nothing more comes from it for a while. The pipeline's step
// listens, and stops waiting for output once the word reaches past its wait.
#pragma once

#include <absl/time/time.h>

namespace platform::component {

class QuietListener {
 public:
  virtual ~QuietListener() = default;
  // Nothing more comes within `d` from now unless the processor is given another batch; an
  // infinite `d`: nothing of what it holds is left to hand on.
  virtual void quietFor(absl::Duration d) = 0;
};

// Tells `next` that nothing more comes within `d`, if it listens (a consumer that does not is
// never told).
template <class Consumer>
void tellQuiet(Consumer& next, absl::Duration d) {
  if (auto* l = dynamic_cast<QuietListener*>(&next)) l->quietFor(d);
}

}  // namespace platform::component
