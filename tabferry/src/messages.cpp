/*
 * Composes the bridge's own messages. Each builder fills a payload object, and envelope adds "v"
 * and "type" and writes the whole compactly. error_binary is written as text directly and keeps
 * the order "v", "type", "payload".
 */
#include "messages.hpp"

#include <nlohmann/json.hpp>

#include "velmora/json_write.hpp"

namespace tabferry {

namespace {

// nlohmann::json keeps object keys sorted by their bytes.
std::string envelope(std::string_view type, nlohmann::json payload) {
  nlohmann::json m;
  // Sorted, the keys come out as "payload", "type", "v".
  m["v"] = 1;
  m["type"] = std::string(type);
  m["payload"] = std::move(payload);
  return velmora::json::compact(m);
}

}  // namespace

std::string presence_status(std::string_view browser, std::string_view connection_id,
                            std::uint64_t timestamp_ms) {
  nlohmann::json p;
  p["browser"] = std::string(browser);
  p["connectionId"] = std::string(connection_id);
  p["sidecar"] = "online";
  p["timestamp"] = timestamp_ms;
  return envelope("presence.status", std::move(p));
}

std::string browser_name_answer(std::string_view browser) {
  nlohmann::json p;
  p["browser"] = std::string(browser);
  return envelope("browser.name", std::move(p));
}

std::string windows_list_answer(std::string_view connection_id,
                                const std::map<std::int64_t, std::uint64_t>& created,
                                const std::vector<BrowserWindow>& windows) {
  nlohmann::json p;
  p["connectionId"] = std::string(connection_id);
  // Keys are the handles as decimal text, so they sort by their bytes, not numerically.
  p["hwnds"] = nlohmann::json::object();
  // Handles 9 and 10 give keys ordered "10", then "9".
  for (const auto& [hwnd, ms] : created) p["hwnds"][std::to_string(hwnd)] = ms;
  p["windows"] = nlohmann::json::array();
  for (const auto& w : windows)
    p["windows"].push_back({{"hwnd", w.hwnd}, {"pid", w.pid}, {"title", w.title}});
  return envelope("windows.list", std::move(p));
}

std::string debug_bytes(std::string_view kind, std::size_t bytes) {
  nlohmann::json p;
  p["bytes"] = bytes;
  return envelope("debug." + std::string(kind), std::move(p));
}

std::string debug_close(std::optional<std::uint16_t> code, std::string_view reason) {
  nlohmann::json p;
  // With no close code, "code" is JSON null.
  p["code"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
  // An empty reason is reported as null, the same as no reason.
  p["reason"] = reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::string(reason));
  return envelope("debug.close", std::move(p));
}

std::string error_binary(std::size_t bytes) {
  return R"({"v":1,"type":"error.binary","payload":{"bytes":)" + std::to_string(bytes) + "}}";
}

}  // namespace tabferry
