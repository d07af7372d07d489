#include "components/processor/throughputmeasurementprocessor/reporter.h"

#include <snappy.h>

#include "platform/pdata/encoded.h"

namespace morvex::components::throughputmeasurementprocessor {

const opamp::ReporterTexts reporterTraits::texts{
    .capability = "com.tessaline.measurements.v1",
    .messageType = "reportMeasurements",
    .registerFailed = "Failed to register measurements with opamp reporter.",
    .reportFailed = "Failed to report throughput measurements.",
    .sendFailed = "send custom throughput message",
};

std::shared_ptr<reporterTraits::Registry> reporterTraits::newRegistry() {
  return std::make_shared<Registry>(false);
}

platform::Error reporterTraits::registerData(Registry& r, const std::string& id, Data tm) {
  return r.RegisterThroughputMeasurements(id, std::move(tm));
}

Result<std::string> reporterTraits::payload(Registry& r, const opamp::Labels& extraLabels) {
  measurements::pdata::MetricsData md = r.OTLPMeasurements(extraLabels);
  // The export request holds the batch's resources as its first field, as the batch does: its
  // encoding is the batch's.
  const std::string encoded = platform::pdata::identityKey(*md);
  std::string compressed;
  snappy::Compress(encoded.data(), encoded.size(), &compressed);
  return compressed;
}

opampReporter& reporter() {
  static auto* r = new opampReporter();
  return *r;
}

}  // namespace morvex::components::throughputmeasurementprocessor
