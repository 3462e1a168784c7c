// tabferry's messages. Read: the head of a relayed message agrees with nlohmann's reading
// of it (a JSON text; the last string `type` and `id` of an object), and read before its
// UTF-8 check it is the same head, or nothing for a text that is not UTF-8. Written: every message
// the bridge composes from outside text (browser names, connection ids, window titles,
// close reasons, whatever their bytes) is one line of JSON with every object's keys in byte
// order, and carries text that was UTF-8 unchanged.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "messages.hpp"
#include "routing.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"

using velmora::fuzz::check;
using Json = nlohmann::ordered_json;

namespace {

bool keys_in_byte_order(const Json& v) {
  if (v.is_object()) {
    const std::string* last = nullptr;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (last && !(*last < it.key())) return false;
      last = &it.key();
      if (!keys_in_byte_order(*it)) return false;
    }
  } else if (v.is_array()) {
    for (const auto& item : v)
      if (!keys_in_byte_order(item)) return false;
  }
  return true;
}

Json message(const std::string& line, std::string_view type) {
  check(line.find('\n') == std::string::npos, "a message is one line", line);
  const Json m = Json::parse(line, nullptr, false);
  check(
      m.is_object() && m.value("v", 0) == 1 && m.value("type", "") == type && m.contains("payload"),
      "a message is {\"payload\",\"type\",\"v\":1}", line);
  check(keys_in_byte_order(m), "a message's keys are in byte order", line);
  return m;
}

// Outside text comes through unchanged when it is UTF-8.
void carries(const Json& field, std::string_view text) {
  if (velmora::is_valid_utf8(text))
    check(field == std::string(text), "a message carries the text unchanged", field.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);

  const auto head = tabferry::read_head(text);
  // The relay's reading of the same bytes before they are known to be UTF-8: nothing when
  // they are not, else the same head.
  const auto unchecked = tabferry::scan_unchecked_head(text);
  if (!velmora::is_valid_utf8(text)) {
    check(!unchecked, "a text that is not UTF-8 has no head");
  } else {
    check(unchecked && unchecked->json == head.json && unchecked->type == head.type &&
              unchecked->id == head.id,
          "a text read before its UTF-8 check has the same head");
  }
  const nlohmann::json theirs = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  const auto strict = velmora::json::parse(text);
  const bool deep = !strict && strict.error().find("recursion") != std::string::npos;
  // Where the two readers differ on purpose (depth, a byte-order mark, a NUL byte; see
  // json_reader_fuzz.cpp) there is nothing to compare; nor for text that is not UTF-8,
  // which the framing and the WebSocket layer refuse before a head is ever read.
  if (!deep && text.substr(0, 3) != "\xEF\xBB\xBF" && text.find('\0') == std::string_view::npos &&
      velmora::is_valid_utf8(text)) {
    check(head.json == !theirs.is_discarded(), "a message is JSON when nlohmann reads it");
    std::optional<std::string> type, id;
    if (theirs.is_object()) {
      if (auto t = theirs.find("type"); t != theirs.end() && t->is_string()) type = *t;
      if (auto i = theirs.find("id"); i != theirs.end() && i->is_string()) id = *i;
    }
    check(head.type == type, "a message's type is its last string `type`");
    check(head.id == id, "a message's id is its last string `id`");
    check(tabferry::extract_message_id(text) == id, "the id alone is the same id");
  }

  // The same bytes, cut at NUL bytes, as the outside texts of the composed messages.
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const auto to = text.find('\0', from);
    parts.push_back(text.substr(from, to == std::string_view::npos ? to : to - from));
    if (to == std::string_view::npos) break;
    from = to + 1;
  }
  const std::string_view a = parts[0], b = parts.size() > 1 ? parts[1] : parts[0];

  carries(message(tabferry::presence_status(a, b, size), "presence.status")["payload"]["browser"],
          a);
  carries(message(tabferry::browser_name_answer(a), "browser.name")["payload"]["browser"], a);
  const auto closed =
      message(tabferry::debug_close(static_cast<std::uint16_t>(size), b), "debug.close")["payload"];
  if (!b.empty())
    carries(closed["reason"], b);
  else
    check(closed["reason"].is_null(), "an empty close reason is null");

  std::vector<tabferry::BrowserWindow> windows;
  std::map<std::int64_t, std::uint64_t> created;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto hwnd = static_cast<std::int64_t>(i * 7919) - 3;
    windows.push_back({hwnd, static_cast<std::uint32_t>(i), std::string(parts[i])});
    if (i % 2) created[hwnd] = i;
  }
  const auto list = message(tabferry::windows_list_answer(a, created, windows), "windows.list");
  check(list["payload"]["windows"].size() == windows.size(), "every window is listed");
  for (std::size_t i = 0; i < windows.size(); ++i)
    carries(list["payload"]["windows"][i]["title"], windows[i].title);
  return 0;
}
