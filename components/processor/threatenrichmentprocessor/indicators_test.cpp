#include "components/processor/threatenrichmentprocessor/indicators.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "components/processor/threatenrichmentprocessor/text.h"

namespace morvex::components::threatenrichmentprocessor {
namespace {

std::vector<std::string> indicatorsOf(const IndicatorFile& f) {
  std::vector<std::string> out;
  Error e = f.forEach([&](std::string_view s) -> Error {
    out.emplace_back(s);
    return {};
  });
  EXPECT_TRUE(e.ok());
  return out;
}

TEST(IndicatorFile, SplitsTrimsAndSkipsBlankLines) {
  struct Case {
    std::string content;
    std::vector<std::string> indicators;
  } cases[] = {
      {"", {}},
      {"  \n\t\r\n\n", {}},
      {"a\nb\r\n  c  \n\n#x\nA\na\n", {"a", "b", "c", "#x", "A", "a"}},
      {"last\r", {"last"}},
      {"x\r\r\ny", {"x", "y"}},
      {"\xC2\xA0nbsp\xE2\x80\x83\n", {"nbsp"}},  // Unicode blanks are trimmed too
      {"in ner\n", {"in ner"}},
  };
  for (const auto& c : cases) {
    auto f = IndicatorFile::parse(c.content);
    ASSERT_TRUE(f.ok()) << c.content;
    EXPECT_EQ(indicatorsOf(*f), c.indicators) << c.content;
    EXPECT_EQ(f->count(), c.indicators.size());
  }
}

TEST(IndicatorFile, ALineMustFitWithItsLineEnd) {
  const std::string fits(kMaxLineBytes - 1, 'a');
  const std::string over(kMaxLineBytes, 'a');
  struct Case {
    std::string content;
    bool ok;
  } cases[] = {
      {fits + "\n", true},
      {"x\n" + fits, true},
      {over + "\n", false},
      {fits + "\r\n", false},
      {"x\n" + over, false},  // the last line without a line feed still needs the room
      {std::string(3 * kMaxLineBytes, ' '), true},  // only white space: no lines at all
  };
  for (const auto& c : cases) {
    auto f = IndicatorFile::parse(c.content);
    EXPECT_EQ(f.ok(), c.ok) << c.content.size();
    if (!f.ok()) {
      EXPECT_EQ(f.error().text(), "line too long");
    }
  }
}

class IndicatorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/indicatorsXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = cleanPath(tmpl);
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir;
};

TEST_F(IndicatorFiles, ReadsRegularFilesByTheirCleanedPath) {
  write("ind.txt", "10.0.0.1\nevil.example\n");
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  auto f = loadIndicatorFile(dir + "//sub/../ind.txt");
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ(indicatorsOf(*f), (std::vector<std::string>{"10.0.0.1", "evil.example"}));
}

TEST_F(IndicatorFiles, RefusesWhatIsNotAReadableRegularFileOfSaneSize) {
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const std::string big = dir + "/big";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxIndicatorFileBytes + 1)), 0);  // sparse
    ::close(fd);
  }
  const std::pair<std::string, std::string> cases[] = {
      {dir + "/missing", "open " + dir + "/missing: no such file or directory"},
      {dir + "/./", "read " + dir + ": is a directory"},
      {"", "read .: is a directory"},
      {dir + "/fifo", "open " + dir + "/fifo: not a regular file"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {big, "read " + big + ": file is larger than 268435456 bytes"},
  };
  for (const auto& [path, message] : cases) {
    auto f = loadIndicatorFile(path);
    ASSERT_FALSE(f.ok()) << path;
    EXPECT_EQ(f.error().text(), message);
  }
}

TEST(Text, TrimSpaceAndCleanPath) {
  const std::pair<std::string, std::string> trims[] = {
      {" \t\n\v\f\rx y\r\n", "x y"},
      {"\xE3\x80\x80x\xC2\x85", "x"},      // U+3000, U+0085
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},      // invalid UTF-8 stays
      {"   ", ""},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trimSpace(in), out) << in;

  const std::pair<std::string, std::string> paths[] = {
      {"", "."},         {"a//b/./c", "a/b/c"},  {"/../a", "/a"}, {"../../a", "../../a"},
      {"a/../..", ".."}, {"/a/b/../../..", "/"}, {"./", "."},     {"/tmp/x/", "/tmp/x"},
  };
  for (const auto& [in, out] : paths) EXPECT_EQ(cleanPath(in), out) << in;
}

}  // namespace
}  // namespace morvex::components::threatenrichmentprocessor
