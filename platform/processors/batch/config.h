// Configuration of the batch processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::batch {

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration timeout = absl::Milliseconds(200);  // 0: hand on at once
  uint32_t send_batch_size = 8192;                   // items that trigger a send
  uint32_t send_batch_max_size = 0;                  // items per batch sent at most; 0: no limit
  // Batching per client metadata; no request metadata reaches processors here, so one batch.
  std::vector<std::string> metadata_keys;
  uint32_t metadata_cardinality_limit = 1000;

  // The published configuration check.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"timeout", &Config::timeout,
         confmap::Doc{"Time after which what is held is handed on; 0: hand on at once."}},
        {"send_batch_size", &Config::send_batch_size,
         confmap::Doc{"Items (log records, spans, data points) whose arrival triggers a send."}},
        {"send_batch_max_size", &Config::send_batch_max_size,
         confmap::Doc{"Items per batch sent at most; 0: no limit."}},
        {"metadata_keys", &Config::metadata_keys,
         confmap::Doc{"Client metadata keys to batch by; no request metadata reaches processors "
                      "here, so there is one batch."}},
        {"metadata_cardinality_limit", &Config::metadata_cardinality_limit,
         confmap::Doc{"Most distinct combinations of metadata values batched at once."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::batch
