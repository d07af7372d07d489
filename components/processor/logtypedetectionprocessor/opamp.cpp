// The matcher exchange with a managing agent over OpAMP custom messages: the processor asks for a
// matcher set until the agent answers, applies newer sets whenever they come, and keeps the last
// one in storage for its next start.
#include <yaml-cpp/yaml.h>

#include <exception>

#include "components/processor/logtypedetectionprocessor/json_record.h"
#include "components/processor/logtypedetectionprocessor/processor.h"
#include "platform/component/extensions.h"
#include "platform/json/writer.h"
#include "platform/strings/format.h"

namespace morvex::components::logtypedetectionprocessor {

namespace errors = platform::errors;
namespace semver = platform::semver;
using platform::strings::quote;

// --- payloads ------------------------------------------------------------------------------------

namespace {

// A text member: a YAML null (or a missing key) reads as empty, never as the text "null".
std::string yamlText(const YAML::Node& node) {
  if (!node || node.IsNull()) return "";
  if (!node.IsScalar()) throw YAML::Exception(node.Mark(), "expected a text");
  return node.Scalar();
}

}  // namespace

Result<std::string> encodeMatchersMessage(const matchersMessage& m) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "processor" << YAML::Value << YAML::DoubleQuoted << m.processor.str();
  out << YAML::Key << "version" << YAML::Value << YAML::DoubleQuoted << m.version;
  if (!m.maxVersion.empty()) {
    out << YAML::Key << "max_version" << YAML::Value << YAML::DoubleQuoted << m.maxVersion;
  }
  out << YAML::Key << "matchers" << YAML::Value;
  const std::vector<MatcherConfig> none;
  const auto& list = m.matchers ? *m.matchers : none;
  if (list.empty()) {
    out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
  } else {
    out << YAML::BeginSeq;
    for (const MatcherConfig& mc : list) {
      out << YAML::BeginMap;
      out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << mc.Name;
      out << YAML::Key << "priority" << YAML::Value;
      if (mc.Priority) {
        out << *mc.Priority;
      } else {
        out << YAML::Null;
      }
      out << YAML::Key << "method" << YAML::Value << YAML::DoubleQuoted << mc.Method;
      out << YAML::Key << "value" << YAML::Value << YAML::DoubleQuoted << mc.Value;
      out << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;
  if (!out.good()) return errors::make("encode matchers message: " + out.GetLastError());
  return std::string(out.c_str(), out.size());
}

Result<matchersMessage> parseMatchersMessage(const std::string& data) {
  try {
    YAML::Node root = YAML::Load(data);
    matchersMessage m;
    if (!root || root.IsNull()) return m;
    if (!root.IsMap()) return errors::make("matchers message is not a mapping");
    if (std::string processor = yamlText(root["processor"]); !processor.empty()) {
      auto parsed = component::ComponentID::parse(processor);
      if (!parsed.ok()) return errors::wrap("processor " + quote(processor), parsed.error());
      m.processor = *parsed;
    }
    m.version = yamlText(root["version"]);
    m.maxVersion = yamlText(root["max_version"]);
    YAML::Node list = root["matchers"];
    if (list && !list.IsNull()) {
      if (!list.IsSequence()) return errors::make("matchers is not a list");
      m.matchers.emplace();
      for (const YAML::Node& item : list) {
        if (!item.IsMap()) return errors::make("a matcher is not a mapping");
        MatcherConfig mc;
        mc.Name = yamlText(item["name"]);
        mc.Method = yamlText(item["method"]);
        mc.Value = yamlText(item["value"]);
        if (YAML::Node p = item["priority"]; p && !p.IsNull()) mc.Priority = p.as<int64_t>();
        m.matchers->push_back(std::move(mc));
      }
    }
    return m;
  } catch (const std::exception& e) {
    return errors::make(e.what());
  }
}

Result<std::string> persistedMatchers::Marshal() const {
  std::string out;
  platform::json::Writer w(out);
  w.beginObject();
  w.key("version");
  w.string(version);
  w.key("matchers");
  if (matchers) {
    w.raw(matchersJSON(*matchers));
  } else {
    w.null();
  }
  w.endObject();
  return out;
}

Error persistedMatchers::Unmarshal(const std::string& data) {
  if (data.empty()) return {};
  return jsonrecord::readObject(data, [&](std::string_view key, simdjson::dom::element v) -> Error {
    if (key == "version") return jsonrecord::readString(v, key, version);
    if (key == "matchers") {
      if (v.is_null()) {
        matchers.reset();
        return {};
      }
      matchers.emplace();
      return jsonrecord::readMatchers(v, key, *matchers);
    }
    return {};
  });
}

// --- the exchange --------------------------------------------------------------------------------

std::string logTypeDetectionProcessor::heldVersionText() const {
  auto held = heldVersion();
  return held ? held->original() : "";
}

Result<bool> logTypeDetectionProcessor::applyMatchers(const std::string& version,
                                                      const std::vector<MatcherConfig>& list) {
  auto v = semver::Version::parse(version);
  if (!v.ok()) return errors::wrap("parse version " + quote(version), v.error());
  if (maxVersion && *v > *maxVersion) {
    return errors::make("version " + v->original() + " is above max_matchers_version " +
                        cfg.OpAMP->MaxMatchersVersion);
  }
  if (auto held = heldVersion(); held && !(*v > *held)) return false;
  for (const MatcherConfig& m : list) {
    if (Error e = m.Validate()) return errors::wrap("invalid matcher " + quote(m.Name), e);
  }
  if (Error e = setServerMatchers(*v, list)) return e;
  return true;
}

void logTypeDetectionProcessor::loadStoredMatchers(const RequestContext& ctx,
                                                   StorageClient& client) {
  persistedMatchers stored;
  Error err = client.LoadStorageData(ctx, std::string(kMatchersKey), stored);
  if (!err && stored.version.empty()) return;
  const size_t count = stored.matchers ? stored.matchers->size() : 0;
  if (!err) {
    auto applied =
        applyMatchers(stored.version, stored.matchers.value_or(std::vector<MatcherConfig>{}));
    if (!applied.ok()) err = applied.error();
  }
  if (err) {
    logger.warn("Discarding stored matchers.",
                {log::str("version", stored.version), log::err(err)});
    return;
  }
  logger.info("Loaded stored matchers.", {log::str("version", stored.version),
                                          log::int64("matchers", static_cast<int64_t>(count))});
}

Error logTypeDetectionProcessor::saveMatchers(
    const RequestContext& ctx, const std::string& version,
    const std::optional<std::vector<MatcherConfig>>& list) {
  persistedMatchers rec;
  rec.version = version;
  rec.matchers = list;
  if (Error e = storageClient->SaveStorageData(ctx, std::string(kMatchersKey), rec)) {
    return errors::wrap("save matchers", e);
  }
  return {};
}

Error logTypeDetectionProcessor::startOpAMP(component::ComponentHost& host) {
  const component::ComponentID& extID = cfg.OpAMP->Extension.id;
  const auto found = component::findExtension<opamp::CustomMessageRegistry>(host, extID);
  if (!found.found) {
    return errors::make("opamp extension " + quote(extID.str()) + " does not exist");
  }
  const auto& registry = found.ext;
  if (registry == nullptr) {
    return errors::make("extension " + quote(extID.str()) + " is not a custom message registry");
  }
  auto handler = registry->Register(std::string(kMatchersCapability));
  if (!handler.ok()) return errors::wrap("register custom capability", handler.error());
  opampHandler = std::move(*handler);
  messagesTask = std::thread([this] { processOpAMPMessages(); });
  awaitTask = std::thread([this] { awaitMatchers(); });
  return {};
}

void logTypeDetectionProcessor::joinOpAMPTasks() {
  opampCtx.cancel();
  matchersDone();
  if (messagesTask.joinable()) messagesTask.join();
  if (awaitTask.joinable()) awaitTask.join();
}

void logTypeDetectionProcessor::stopOpAMP() {
  joinOpAMPTasks();
  if (opampHandler) {
    opampHandler->Unregister();
    opampHandler.reset();
  }
}

void logTypeDetectionProcessor::matchersDone() { matchersReady.cancel(); }

Error logTypeDetectionProcessor::sendOpAMPMessage(std::string_view type, std::string payload) {
  opamp::SendResult r = opampHandler->SendMessage(std::string(type), std::move(payload));
  // An earlier message still unsent: this one is dropped and asked again at the next tick.
  if (r.error && errors::is(r.error, opamp::MessagePending)) return {};
  return r.error;
}

void logTypeDetectionProcessor::awaitMatchers() {
  // Faults on this thread would end the process: every one ends the task instead.
  try {
    const absl::Duration timeout = cfg.OpAMP->RequestTimeout;
    const absl::Time deadline =
        timeout > absl::ZeroDuration() ? absl::Now() + timeout : absl::InfiniteFuture();
    for (;;) {
      matchersMessage request;
      request.processor = id;
      request.version = heldVersionText();
      request.maxVersion = cfg.OpAMP->MaxMatchersVersion;
      request.matchers.emplace();
      auto payload = encodeMatchersMessage(request);
      if (!payload.ok()) {
        logger.error("Failed to encode matchers request.", {log::err(payload.error())});
        matchersDone();
        return;
      }
      if (Error e = sendOpAMPMessage(kRequestMatchers, std::move(*payload))) {
        logger.debug("Failed to request matchers, will retry.", {log::err(e)});
      }
      const absl::Time nextTick = absl::Now() + requestInterval;
      if (matchersReady.waitUntil(std::min(nextTick, deadline))) return;
      if (absl::Now() >= deadline) {
        logger.warn("Timed out waiting for matchers from the opamp server.",
                    {log::duration("timeout", timeout)});
        matchersDone();
        return;
      }
      logger.debug("Still waiting on the opamp server, asking again.");
    }
  } catch (const std::exception& e) {
    logger.error("Matcher requests ended by a fault.", {log::str("fault", e.what())});
  } catch (...) {
    logger.error("Matcher requests ended by a fault.");
  }
}

void logTypeDetectionProcessor::processOpAMPMessages() {
  // Ends when the exchange stops or the handler's queue ends (the handler was unregistered).
  // Faults on this thread would end the process: one while handling a message drops that message,
  // one from the handler itself ends the task.
  try {
    while (auto m = opampHandler->NextMessage(opampCtx)) {
      try {
        if (m->type == kUpdateMatchers) {
          handleUpdateMatchers(*m);
        } else if (m->type == kMatchersUpToDate) {
          handleMatchersUpToDate(*m);
        } else {
          logger.warn("Received message of unknown type.", {log::str("messageType", m->type)});
        }
      } catch (const std::exception& e) {
        logger.error("Matchers message dropped after a fault.", {log::str("fault", e.what())});
      }
    }
  } catch (const std::exception& e) {
    logger.error("Matchers messages ended by a fault.", {log::str("fault", e.what())});
  } catch (...) {
    logger.error("Matchers messages ended by a fault.");
  }
}

std::optional<matchersMessage> logTypeDetectionProcessor::decodeMatchersMessage(
    const opamp::CustomMessage& m) {
  auto msg = parseMatchersMessage(m.data);
  if (!msg.ok()) {
    logger.error("Got an invalid matchers message.", {log::err(msg.error())});
    return std::nullopt;
  }
  if (msg->processor != id) {
    logger.debug("Ignoring matchers message for another processor.",
                 {log::str("processor", msg->processor.str())});
    return std::nullopt;
  }
  return std::move(*msg);
}

void logTypeDetectionProcessor::handleUpdateMatchers(const opamp::CustomMessage& m) {
  auto msg = decodeMatchersMessage(m);
  if (!msg) return;
  auto applied = applyMatchers(msg->version, msg->matchers.value_or(std::vector<MatcherConfig>{}));
  if (!applied.ok()) {
    logger.warn("Ignoring matchers from the opamp server.",
                {log::str("version", msg->version), log::err(applied.error())});
  } else if (*applied) {
    if (Error e = saveMatchers(RequestContext::background(), msg->version, msg->matchers)) {
      logger.error("Failed to store matchers from the opamp server.", {log::err(e)});
    }
    const size_t count = msg->matchers ? msg->matchers->size() : 0;
    logger.info(
        "Applied matchers from the opamp server.",
        {log::str("version", msg->version), log::int64("matchers", static_cast<int64_t>(count))});
  } else {
    logger.info("Offered matchers are not newer than the ones in use.",
                {log::str("offered", msg->version), log::str("held", heldVersionText())});
  }
  matchersDone();
}

void logTypeDetectionProcessor::handleMatchersUpToDate(const opamp::CustomMessage& m) {
  auto msg = decodeMatchersMessage(m);
  if (!msg) return;
  const std::string held = heldVersionText();
  if (!msg->version.empty() && msg->version != held) {
    logger.warn("The opamp server considers a different matchers version current.",
                {log::str("offered", msg->version), log::str("held", held)});
  }
  logger.debug("Matchers are up to date.", {log::str("version", held)});
  matchersDone();
}

}  // namespace morvex::components::logtypedetectionprocessor
