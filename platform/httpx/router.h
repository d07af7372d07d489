// Routing by method and exact path with ordered middleware, and the common middleware: request ids,
// fault recovery and JSON answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/httpx/http.h"

namespace platform::httpx {

class Router {
 public:
  Router();

  // Adds a middleware. The first added is the outermost: a request passes the middleware in the
  // order they were added, the answer passes them backwards.
  void use(Middleware middleware);

  // Registers `handler` for `method` on exactly `path`; a later registration of the same pair
  // replaces the earlier one.
  void handle(std::string_view method, std::string_view path, Handler handler);
  void get(std::string_view path, Handler handler) { handle("GET", path, std::move(handler)); }
  void post(std::string_view path, Handler handler) { handle("POST", path, std::move(handler)); }
  // Answers the paths outside the route table in place of the text "404 page not found".
  void notFound(Handler handler);

  // The router as one handler: the middleware around the route table. A path outside the table
  // gets the notFound answer (by default 404 with the text "404 page not found"); a known path
  // with another method 405 with an "Allow" header naming the path's methods and an empty body.
  // The middleware runs for these answers too, and for requests the server refused (their answer
  // is refusalAnswer(), and no route runs). Request::route names the matched path. Register
  // everything before the handler serves its first request.
  Handler handler() const;

 private:
  struct Table;
  std::vector<Middleware> middleware_;
  std::shared_ptr<Table> table_;
};

// The request header that carries a caller's request id.
inline constexpr std::string_view kRequestIdHeader = "X-Request-Id";

// Gives every request an id, kept in the request context (not sent back): the "X-Request-Id"
// header when it is non-empty, otherwise "<host name>/<10 random letters and digits>-<counter>",
// the host name being "localhost" when it cannot be read and the process-wide counter starting
// at 1, written with at least six digits.
Middleware requestIdMiddleware();

// The id given by requestIdMiddleware; "" when none.
std::string requestIdFromContext(const RequestContext& ctx);

// Catches whatever a later step throws: the exception's text and a stack trace go to `report`
// (standard error when unset) and the answer becomes status 500 with no body.
Middleware recoveryMiddleware(std::function<void(std::string_view)> report = {});

inline constexpr std::string_view kContentTypeJSON = "application/json";

// Marks the request context so that the answers rendered for it are JSON.
Middleware jsonContentTypeMiddleware();
bool jsonContentTypeRequested(const RequestContext& ctx);

// Answers `status` with the JSON text `json` and a line feed, content type "application/json".
void renderJSON(Response& res, int status, std::string_view json);

}  // namespace platform::httpx
