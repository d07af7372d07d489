#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform::internal {
namespace {

constexpr const char* kPath =
    "/var/log/pods/some_kube-controller-kind-control-plane_49cc7c1fd3702c40b2686ea7486091d6/"
    "kube-controller/1.log";

Entry line(std::string_view body, bool withPath = true) {
  Entry e;
  e.body = DynamicValue::ofString(std::string(body));
  if (withPath)
    e.attributes = DynamicValue::ofMap({{"log.file.path", DynamicValue::ofString(kPath)}});
  return e;
}

constexpr const char* kResource =
    R"~({"k8s.container.name":"kube-controller","k8s.container.restart_count":"1","k8s.namespace.name":"some","k8s.pod.name":"kube-controller-kind-control-plane","k8s.pod.uid":"49cc7c1fd3702c40b2686ea7486091d6"})~";

std::string expected(const char* attrs, const char* body) {
  return std::string(R"~({"attributes":)~") + attrs + R"~(,"body":)~" + body + R"~(,"resource":)~" +
         kResource + "}";
}

TEST(Container, Formats) {
  struct Row {
    const char* name;
    const char* body;
    const char* attrs;
    const char* outBody;
    int64_t nanos;
  };
  const Row rows[] = {
      {"docker",
       R"~({"log":"INFO: log line here","stream":"stdout","time":"2024-03-30T08:31:20.545192187Z"})~",
       R"~({"log.file.path":"/var/log/pods/some_kube-controller-kind-control-plane_49cc7c1fd3702c40b2686ea7486091d6/kube-controller/1.log","log.iostream":"stdout"})~",
       R"~("INFO: log line here")~", 1711787480545192187},
      {"cri-o",
       "2024-04-13T07:59:37.505201169-05:00 stdout F standalone crio line which is awesome",
       R"~({"log.file.path":"/var/log/pods/some_kube-controller-kind-control-plane_49cc7c1fd3702c40b2686ea7486091d6/kube-controller/1.log","log.iostream":"stdout","logtag":"F"})~",
       R"~("standalone crio line which is awesome")~", 1713013177505201169},
      {"containerd", "2023-06-22T10:27:25.813799277Z stderr F standalone containerd line",
       R"~({"log.file.path":"/var/log/pods/some_kube-controller-kind-control-plane_49cc7c1fd3702c40b2686ea7486091d6/kube-controller/1.log","log.iostream":"stderr","logtag":"F"})~",
       R"~("standalone containerd line")~", 1687429645813799277},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = test::run(R"~([{"type":"container"}])~", {line(row.body)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(test::text(out[0]), expected(row.attrs, row.outBody));
    EXPECT_EQ(out[0].timestamp, row.nanos);
  }
}

TEST(Container, PartialLinesAreJoined) {
  auto out =
      test::run(R"~([{"type":"container"}])~",
                {line("2023-06-22T10:27:25.813799277Z stdout P multiline containerd line that i"),
                 line("2023-06-22T10:27:25.813799277Z stdout F s super awesome"),
                 line("2023-06-22T10:27:26.000000000Z stdout P never finished")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].body.value().asString(), "multiline containerd line that is super awesome");
  EXPECT_EQ(out[0].attributes.find("logtag")->asString(), "F");
  EXPECT_EQ(out[1].body.value().asString(), "never finished");
}

// Many sources pending at once: each joins its own parts, a finished one goes on at its final
// part, and those never finished go on at the end in the order they began.
TEST(Container, ManySourcesPendingAtOnce) {
  constexpr int kSources = 20000;
  const auto part = [](int source, const char* tag, const std::string& text) {
    Entry e;
    e.body = DynamicValue::ofString(
        absl::StrCat("2023-06-22T10:27:25.813799277Z stdout ", tag, " ", text));
    e.attributes = DynamicValue::ofMap(
        {{"log.file.path",
          DynamicValue::ofString(absl::StrCat("/var/log/pods/ns_pod_uid/c/", source, ".log"))}});
    return e;
  };
  std::vector<Entry> in;
  for (int i = 0; i < kSources; ++i) in.push_back(part(i, "P", absl::StrCat("a", i)));
  // The odd sources end, the last first.
  for (int i = kSources - 1; i >= 0; --i) {
    if (i % 2 == 1) in.push_back(part(i, "F", "z"));
  }
  auto out =
      test::run(R"~([{"type":"container","add_metadata_from_filepath":false}])~", std::move(in));
  ASSERT_EQ(out.size(), static_cast<size_t>(kSources));
  for (int k = 0; k < kSources / 2; ++k) {
    const int finished = kSources - 1 - 2 * k;
    ASSERT_EQ(out[k].body.value().asString(), absl::StrCat("a", finished, "z")) << k;
    const int unfinished = 2 * k;
    ASSERT_EQ(out[kSources / 2 + k].body.value().asString(), absl::StrCat("a", unfinished)) << k;
  }
}

TEST(Container, MetadataAndErrors) {
  // Without the file path the metadata is an error of the record; the parse stays (send).
  auto out =
      test::run(R"~([{"type":"container"}])~", {line("2023-06-22T10:27:25Z stdout F x", false)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].body.value().asString(), "x");
  EXPECT_TRUE(out[0].resource.asMap().empty());
  out =
      test::run(R"~([{"type":"container","add_metadata_from_filepath":false,"on_error":"drop"}])~",
                {line("2023-06-22T10:27:25Z stdout F x", false)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(
      test::run(R"~([{"type":"container","on_error":"drop"}])~", {line("plain text")}).empty());
  EXPECT_TRUE(test::run(R"~([{"type":"container","format":"docker","on_error":"drop"}])~",
                        {line("2023-06-22T10:27:25Z stdout F x")})
                  .empty());
  EXPECT_FALSE(test::build(R"~([{"type":"container","format":"podman"}])~").ok());
  EXPECT_TRUE(test::build(R"~([{"type":"container","max_log_size":"2MiB"}])~").ok());
  EXPECT_FALSE(test::build(R"~([{"type":"container","max_log_size":"lots"}])~").ok());
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
