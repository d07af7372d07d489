#include "components/processor/threatenrichmentprocessor/indicators.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "components/processor/threatenrichmentprocessor/text.h"

namespace morvex::components::threatenrichmentprocessor {

namespace errors = platform::errors;

namespace {

// The system's reason for `err`, in lower case as error texts carry it ("no such file or
// directory").
std::string reason(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const std::string kTooLarge =
    "file is larger than " + std::to_string(kMaxIndicatorFileBytes) + " bytes";

}  // namespace

std::string_view IndicatorFile::nextLine(size_t& pos) const {
  std::string_view rest = std::string_view(content_).substr(pos);
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  pos = nl == std::string_view::npos ? content_.size() : pos + nl + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return trimSpace(line);
}

Result<IndicatorFile> IndicatorFile::parse(std::string content) {
  IndicatorFile out;
  out.content_ = std::move(content);
  if (trimSpace(out.content_).empty()) return out;  // no indicators, whatever the line lengths
  out.blank_ = false;
  std::string_view all = out.content_;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    // A line is held with its line feed; the last line without one still needs the room.
    const size_t held = (nl == std::string_view::npos ? all.size() : nl) - pos + 1;
    if (held > kMaxLineBytes) return errors::make("line too long");
    size_t next = pos;
    if (!out.nextLine(next).empty()) ++out.count_;
    pos = next;
  }
  return out;
}

Result<IndicatorFile> loadIndicatorFile(std::string_view path) {
  const std::string p = cleanPath(path);
  // Non-blocking, so that opening a FIFO does not wait for a writer; only regular files are read.
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errors::make("open " + p + ": " + reason(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errors::make("stat " + p + ": " + reason(errno));
  if (S_ISDIR(st.st_mode)) return errors::make("read " + p + ": is a directory");
  if (!S_ISREG(st.st_mode)) return errors::make("open " + p + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxIndicatorFileBytes) {
    return errors::make("read " + p + ": " + kTooLarge);
  }

  std::string content;
  content.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == content.size()) {
      // The file grew while being read.
      if (content.size() > kMaxIndicatorFileBytes) {
        return errors::make("read " + p + ": " + kTooLarge);
      }
      content.resize(std::min<size_t>(content.size() * 2, kMaxIndicatorFileBytes + 1));
    }
    ssize_t n = ::read(fd.get(), content.data() + have, content.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::make("read " + p + ": " + reason(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  content.resize(have);
  return IndicatorFile::parse(std::move(content));
}

}  // namespace morvex::components::threatenrichmentprocessor
