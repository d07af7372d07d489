// Detectors of the process environment and local files.
#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>

#include "platform/json/parser_pool.h"
#include "platform/processors/resource_detection/detector_kit.h"

namespace platform::processors::resource_detection {

namespace {

class HerokuDetector : public Detector {
 public:
  HerokuDetector(const BasicDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}
  Result<Detected> detect(const RequestContext&) override {
    Builder b(attributes::heroku(), cfg_.resource_attributes);
    const std::string dyno = env("HEROKU_DYNO_ID");
    if (dyno.empty()) {
      logger_.debug("heroku metadata unavailable");
      return b.emit();
    }
    b.str("cloud.provider", "heroku");
    b.str("service.instance.id", dyno);
    b.str("heroku.dyno.id", dyno);
    if (auto v = env("HEROKU_APP_ID"); !v.empty()) b.str("heroku.app.id", v);
    if (auto v = env("HEROKU_APP_NAME"); !v.empty()) b.str("service.name", v);
    if (auto v = env("HEROKU_RELEASE_CREATED_AT"); !v.empty()) {
      b.str("heroku.release.creation_timestamp", v);
    }
    if (auto v = env("HEROKU_RELEASE_VERSION"); !v.empty()) b.str("service.version", v);
    if (auto v = env("HEROKU_SLUG_COMMIT"); !v.empty()) b.str("heroku.release.commit", v);
    return b.emit();
  }

 private:
  BasicDetector cfg_;
  log::Logger logger_;
};

class LambdaDetector : public Detector {
 public:
  LambdaDetector(const BasicDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}
  Result<Detected> detect(const RequestContext&) override {
    Builder b(attributes::lambda(), cfg_.resource_attributes);
    const std::string fn = env("AWS_LAMBDA_FUNCTION_NAME");
    if (fn.empty()) {
      logger_.debug("Unable to identify AWS Lambda environment");
      return b.emit();
    }
    b.str("cloud.provider", "aws");
    b.str("cloud.platform", "aws_lambda");
    b.str("faas.name", fn);
    if (auto v = env("AWS_REGION"); !v.empty()) b.str("cloud.region", v);
    if (auto v = env("AWS_LAMBDA_FUNCTION_VERSION"); !v.empty()) b.str("faas.version", v);
    if (auto v = env("AWS_LAMBDA_LOG_STREAM_NAME"); !v.empty()) {
      b.str("faas.instance", v);
      b.strings("aws.log.stream.names", {v});
    }
    if (auto v = env("AWS_LAMBDA_FUNCTION_MEMORY_SIZE"); !v.empty()) b.str("faas.max_memory", v);
    if (auto v = env("AWS_LAMBDA_LOG_GROUP_NAME"); !v.empty()) {
      b.strings("aws.log.group.names", {v});
    }
    return b.emit();
  }

 private:
  BasicDetector cfg_;
  log::Logger logger_;
};

class BeanstalkDetector : public Detector {
 public:
  BeanstalkDetector(const BasicDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}
  Result<Detected> detect(const RequestContext&) override {
    Builder b(attributes::elasticBeanstalk(), cfg_.resource_attributes);
    const std::string path = "/var/elasticbeanstalk/xray/environment.conf";
    auto text = readFile(path);
    if (!text) {
      logger_.debug("AWS Elastic Beanstalk environment configuration not found");
      return b.emit();
    }
    auto parser = json::acquireParser();
    simdjson::dom::element doc;
    if (parser->parse(*text).get(doc) || !doc.is_object()) {
      return errors::make("failed to parse " + path);
    }
    b.str("cloud.provider", "aws");
    b.str("cloud.platform", "aws_elastic_beanstalk");
    b.str("deployment.environment", member(doc, "environment_name"));
    b.str("service.version", member(doc, "version_label"));
    b.str("service.instance.id", member(doc, "deployment_id"));
    return b.emit();
  }

 private:
  BasicDetector cfg_;
  log::Logger logger_;
};

class DynatraceDetector : public Detector {
 public:
  DynatraceDetector(const BasicDetector& cfg, log::Logger logger)
      : cfg_(cfg), logger_(std::move(logger)) {}
  Result<Detected> detect(const RequestContext&) override {
    Builder b(attributes::dynatrace(), cfg_.resource_attributes);
    auto text = readFile("/var/lib/dynatrace/enrichment/dt_host_metadata.properties");
    if (!text) {
      logger_.debug("Dynatrace host metadata file not found");
      return b.emit();
    }
    for (absl::string_view line : absl::StrSplit(*text, '\n')) {
      const size_t eq = line.find('=');
      if (eq == absl::string_view::npos) continue;
      const std::string key(absl::StripAsciiWhitespace(line.substr(0, eq)));
      const std::string v(absl::StripAsciiWhitespace(line.substr(eq + 1)));
      if (key == "dt.entity.host" || key == "host.name" || key == "dt.smartscape.host") {
        b.str(key, v);
      }
    }
    return b.emit();
  }

 private:
  BasicDetector cfg_;
  log::Logger logger_;
};

}  // namespace

Result<std::unique_ptr<Detector>> newHerokuDetector(const BasicDetector& cfg,
                                                    const log::Logger& logger) {
  return checked("heroku", attributes::heroku(), cfg.resource_attributes,
                 std::make_unique<HerokuDetector>(cfg, logger));
}

Result<std::unique_ptr<Detector>> newLambdaDetector(const BasicDetector& cfg,
                                                    const log::Logger& logger) {
  return checked("lambda", attributes::lambda(), cfg.resource_attributes,
                 std::make_unique<LambdaDetector>(cfg, logger));
}

Result<std::unique_ptr<Detector>> newBeanstalkDetector(const BasicDetector& cfg,
                                                       const log::Logger& logger) {
  return checked("elasticbeanstalk", attributes::elasticBeanstalk(), cfg.resource_attributes,
                 std::make_unique<BeanstalkDetector>(cfg, logger));
}

Result<std::unique_ptr<Detector>> newDynatraceDetector(const BasicDetector& cfg,
                                                       const log::Logger& logger) {
  return checked("dynatrace", attributes::dynatrace(), cfg.resource_attributes,
                 std::make_unique<DynatraceDetector>(cfg, logger));
}

}  // namespace platform::processors::resource_detection
