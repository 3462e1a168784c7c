/*
 * Turns one line of the control channel into a Request, or into a ready refusal line, and formats
 * the two answer lines. Parsing goes through the reader's Node, which keeps member order and
 * repeated keys, then into Json for field checks. Refusals written before the id is readable carry
 * a null id.
 */
#include "control/protocol.hpp"

#include <algorithm>

#include "velmora/json_reader.hpp"

namespace tunedock::control {

ParsedLine parse_request_line(std::string_view line) {
  ParsedLine out;
  auto node = velmora::json::parse(line);
  if (!node) {
    out.refusal = err_line(nullptr, "malformed line: " + node.error());
    return out;
  }
  if (!node->is_object()) {
    out.refusal = err_line(nullptr, "malformed line: a request is a JSON object");
    return out;
  }
  Json body = velmora::json::to_json(*node);
  // A missing id becomes null, which then fails the number-or-string check.
  const Json id = body.contains("id") ? body["id"] : Json();
  if (!id.is_number() && !id.is_string()) {
    out.refusal = err_line(nullptr, "malformed request: `id` must be a number or a string");
    return out;
  }
  if (!body.contains("op") || !body["op"].is_string()) {
    // From here on the id was readable, so refusals echo it.
    out.refusal = err_line(id, "malformed request: `op` must be a string");
    return out;
  }
  out.ok = true;
  out.request = Request{id, body["op"].get<std::string>(), std::move(body), std::move(*node)};
  return out;
}

std::string ok_line(const Json& id, const Json& value) {
  Json line{{"id", id}, {"ok", value}};
  // Compact one-line output; invalid UTF-8 is replaced instead of throwing, and the newline ends
  // the line.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string err_line(const Json& id, std::string_view text) {
  Json line{{"id", id}, {"err", text}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tunedock::control
