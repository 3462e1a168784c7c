// Tab-link frames against a reading of the same text by nlohmann: a frame is read when
// and only when the text is JSON of the frame's shape with no key twice, and its type, id
// and payload are the JSON's. A frame written back in the object form reads the same.
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "browser_tabs/frame.hpp"
#include "fuzz_support.hpp"

using velmora::fuzz::check;
using Json = nlohmann::ordered_json;
namespace tabs = tunedock::browser_tabs;

namespace {

bool has_duplicate_key(const velmora::json::Node& n) {
  if (n.is_object()) {
    std::unordered_set<std::string_view> seen;
    for (const auto& [k, v] : n.members)
      if (!seen.insert(k).second || has_duplicate_key(v)) return true;
  }
  for (const auto& item : n.items)
    if (has_duplicate_key(item)) return true;
  return false;
}

struct Expected {
  bool readable = false;
  std::string type;
  Json id;  // null or a string
  Json payload;
};

// What a frame of this JSON value must be read as.
Expected expected_frame(const Json& v) {
  Expected e;
  const Json *type = nullptr, *id = nullptr, *payload = nullptr;
  if (v.is_object()) {
    if (v.contains("type")) type = &v["type"];
    if (v.contains("id")) id = &v["id"];
    if (v.contains("payload")) payload = &v["payload"];
  } else if (v.is_array()) {
    if (v.size() < 2 || v.size() > 3) return e;
    type = &v[0];
    id = &v[1];
    if (v.size() == 3) payload = &v[2];
  } else {
    return e;
  }
  if (!type || !type->is_string()) return e;
  if (id && !id->is_null() && !id->is_string()) return e;
  e.readable = true;
  e.type = type->get<std::string>();
  e.id = id ? *id : Json();
  e.payload = payload ? *payload : Json();
  return e;
}

// A payload is a view into the frame's text: its own bytes, read alone, give its value.
Json payload_json(const velmora::json::View& payload) {
  const auto alone = velmora::json::parse(payload.raw());
  check(alone.ok(), "a payload's bytes are JSON alone", payload.raw());
  return velmora::json::to_json(*alone);
}

void check_frame(const tabs::Frame& f, const Expected& e, std::string_view what) {
  check(f.type == e.type, what, "type");
  check(f.id.has_value() == e.id.is_string(), what, "id present");
  if (f.id) check(*f.id == e.id.get<std::string>(), what, "id");
  check(payload_json(f.payload) == e.payload, what, "payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);
  const auto frame = tabs::read_frame(text);
  const auto strict = velmora::json::parse(text);
  check(!frame || strict, "a readable frame is JSON");
  if (!strict) return 0;

  const Json value = velmora::json::to_json(*strict);
  const Expected e = expected_frame(value);
  const bool readable = e.readable && !has_duplicate_key(*strict);
  check(frame.ok() == readable, "frames of the right shape and no others are read",
        frame ? "read" : frame.error());
  if (!frame) return 0;
  check_frame(*frame, e, "the frame holds the JSON's type, id and payload");

  Json written = {{"type", frame->type}, {"payload", payload_json(frame->payload)}};
  if (frame->id) written["id"] = *frame->id;
  const auto again = tabs::read_frame(written.dump());
  check(again.ok(), "a frame written back reads", written.dump());
  check_frame(*again, e, "a frame written back reads the same");
  return 0;
}
