// Configuration of the groupbytrace processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>

#include "platform/component/config_record.h"

namespace platform::processors::groupbytrace {

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration wait_duration = absl::Seconds(1);  // from a trace's first span to its release
  int num_traces = 1000000;                         // traces held; the oldest goes first
  int num_workers = 1;                              // shards of the traces, by trace id
  bool discard_orphans = false;                     // refused when set
  bool store_on_disk = false;                       // refused when set

  // The published processor's check at creation: neither of the options it does not support.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"wait_duration", &Config::wait_duration,
         confmap::Doc{"Time from a trace's first span to its release."}},
        {"num_traces", &Config::num_traces,
         confmap::Doc{"Traces held at most; a new trace pushes the oldest out, which is lost."}},
        {"num_workers", &Config::num_workers,
         confmap::Doc{"Shards the traces are spread over, by trace id."}},
        {"discard_orphans", &Config::discard_orphans,
         confmap::Doc{"Not supported: refused when set."}},
        {"store_on_disk", &Config::store_on_disk, confmap::Doc{"Not supported: refused when set."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::groupbytrace
