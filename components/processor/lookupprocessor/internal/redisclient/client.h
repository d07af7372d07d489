// A small Redis client speaking RESP2: commands as argument arrays, replies bounded in size, a few
// pooled connections made on demand and dropped after any failure.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/processor/lookupprocessor/internal/redisclient/conn.h"

namespace morvex::components::lookupprocessor::redisclient {

struct Reply {
  enum class Type { Status, Integer, Bulk, Nil, Array };
  Type type = Type::Nil;
  std::string str;  // status or bulk text
  int64_t integer = 0;
  std::vector<Reply> elements;
};

struct Options {
  std::string address;  // host:port
  std::string username;
  std::string password;
  int64_t db = 0;
  absl::Duration dialTimeout = absl::Seconds(2);
  bool tls = false;
  // Bounds of one reply: its bytes in all, and the elements of an array.
  size_t maxReplyBytes = size_t{64} << 20;
  size_t maxElements = size_t{1} << 20;
  size_t maxIdle = 4;
};

// The error of a server's error reply carries the server's text ("WRONGTYPE ...", "ERR ...").
class Client {
 public:
  static Result<std::shared_ptr<Client>> make(Options options);
  ~Client();

  // Sends one command and reads its reply. A server error reply is an Error with its text; a nil
  // reply is Reply::Type::Nil.
  Result<Reply> command(const RequestContext& ctx, const std::vector<std::string>& args);
  // Drops the idle connections; later commands connect again.
  void close();

 private:
  explicit Client(Options o);
  class Session;
  Result<std::unique_ptr<Session>> connect(const RequestContext& ctx);

  Options opts;
  std::shared_ptr<TLSConfig> tls;
  std::mutex mu;
  std::vector<std::unique_ptr<Session>> idle;
};

// The RESP encoding of a command.
std::string encodeCommand(const std::vector<std::string>& args);

}  // namespace morvex::components::lookupprocessor::redisclient
