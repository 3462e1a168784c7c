#pragma once
// The control channel's lines: one JSON object per line. A request carries an `id`
// (number or string) and an `op`; its one answer repeats the id with `ok` or `err`.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::control {

using Json = nlohmann::ordered_json;

struct Request {
  Json id;  // a number or a string, echoed in the answer
  std::string op;
  Json body;  // the whole request object (of a repeated key, the last)
  // The same object as the line wrote it, members in order and repeated keys kept: what
  // `invoke` hands on as a call's arguments, read no differently than a page's.
  velmora::json::Node node;
};

// A request line, or the answer line that refuses it (with the id when one was readable).
struct ParsedLine {
  bool ok = false;
  Request request;
  std::string refusal;  // the answer line when !ok
};

ParsedLine parse_request_line(std::string_view line);

std::string ok_line(const Json& id, const Json& value);
std::string err_line(const Json& id, std::string_view text);

}  // namespace tunedock::control
