#include "platform/errors/errors.h"

namespace platform::errors {

namespace {
const std::string kEmpty;
}

const std::string& Error::text() const { return node_ ? node_->text : kEmpty; }

Error Error::cause() const { return node_ ? Error(node_->cause) : Error{}; }

std::vector<Error> Error::members() const {
  std::vector<Error> out;
  if (node_) {
    for (const auto& m : node_->members) out.push_back(Error(m));
  }
  return out;
}

Error make(std::string text) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(text), nullptr, {}}));
}

Error wrap(std::string_view prefix, Error cause) {
  if (!cause) return {};
  std::string text;
  text.reserve(prefix.size() + 2 + cause.text().size());
  text.append(prefix).append(": ").append(cause.text());
  return wrapText(std::move(text), std::move(cause));
}

Error wrapText(std::string text, Error cause) {
  return Error(
      std::make_shared<const Error::Node>(Error::Node{std::move(text), std::move(cause.node_), {}}));
}

Error join(const std::vector<Error>& errs, std::string_view separator) {
  Error::Node node;
  for (const auto& e : errs) {
    if (!e) continue;
    if (!node.members.empty()) node.text.append(separator);
    node.text.append(e.text());
    node.members.push_back(e.node_);
  }
  if (node.members.empty()) return {};
  return Error(std::make_shared<const Error::Node>(std::move(node)));
}

bool is(const Error& err, const Error& target) {
  if (!target) return !err;
  std::vector<const Error::Node*> stack;
  if (err.node_) stack.push_back(err.node_.get());
  while (!stack.empty()) {
    const Error::Node* n = stack.back();
    stack.pop_back();
    if (n == target.node_.get()) return true;
    if (n->cause) stack.push_back(n->cause.get());
    for (const auto& m : n->members) stack.push_back(m.get());
  }
  return false;
}

}  // namespace platform::errors
