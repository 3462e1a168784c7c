// Control lines: every line gets exactly one answer line of JSON that carries the id, a
// request is taken exactly when it is an object with a number or string `id` and a
// string `op`, and the answers built from any text stay one JSON line.
#include <nlohmann/json.hpp>
#include <string>

#include "control/protocol.hpp"
#include "fuzz_support.hpp"
#include "velmora/json_reader.hpp"

using tunedock::control::Json;
using velmora::fuzz::check;

namespace {

// One line, ending in its only line break, holding a JSON object with `id` and one more key.
Json answer(const std::string& line, const char* key) {
  check(!line.empty() && line.back() == '\n', "an answer ends its line", line);
  check(line.find('\n') == line.size() - 1, "an answer is one line", line);
  const Json a = Json::parse(line, nullptr, false);
  check(a.is_object() && a.size() == 2 && a.begin().key() == "id" && a.contains(key),
        "an answer is {\"id\":…,\"ok\"|\"err\":…}", line);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = velmora::fuzz::text(data, size);
  const auto parsed = tunedock::control::parse_request_line(line);

  const auto node = velmora::json::parse(line);
  Json body;
  bool request = false;
  if (node && node->is_object()) {
    body = velmora::json::to_json(*node);
    const Json id = body.contains("id") ? body["id"] : Json();
    request = (id.is_number() || id.is_string()) && body.contains("op") && body["op"].is_string();
  }
  check(parsed.ok == request, "requests and only requests are taken",
        parsed.ok ? "taken" : parsed.refusal);

  if (!parsed.ok) {
    const Json a = answer(parsed.refusal, "err");
    check(a["err"].is_string(), "a refusal says why", parsed.refusal);
    // The id is echoed once it could be read, else null.
    const Json& id = a["id"];
    check(id.is_null() || (body.contains("id") && id == body["id"]),
          "a refusal echoes the request's id or null", parsed.refusal);
    return 0;
  }
  check(parsed.request.id == body["id"], "the request keeps its id");
  check(parsed.request.op == body["op"].get<std::string>(), "the request keeps its op");
  check(parsed.request.body == body, "the request keeps its whole object");

  const Json ok = answer(tunedock::control::ok_line(parsed.request.id, body), "ok");
  check(ok["id"] == parsed.request.id && ok["ok"] == body, "an answer carries id and value");
  // Any text, lines and bytes that are not UTF-8 included, stays inside one answer line.
  answer(tunedock::control::err_line(parsed.request.id, line), "err");
  return 0;
}
