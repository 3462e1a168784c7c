/*
 * Converts window state to and from JSON, and reads single fields of a received message without
 * failing. state_to_json writes every field of WindowState, and writes loaded and uri only when
 * they are set. state_from_json reads the fields back through the lenient readers, so a missing
 * field becomes 0, false or empty. Events map to their wire names through one table that is read
 * in both directions.
 */
#include "shell/gtk/page_messages.hpp"

namespace tunedock::shell::gtk {

using velmora::json::Kind;
using velmora::json::Node;

nlohmann::json state_to_json(const WindowState& st) {
  nlohmann::json j{{"label", st.label},
                   {"visible", st.visible},
                   {"minimized", st.minimized},
                   {"focused", st.focused},
                   {"width", st.width},
                   {"height", st.height},
                   {"x", st.x},
                   {"y", st.y},
                   {"show_count", st.show_count}};
  if (st.loaded) j["loaded"] = *st.loaded;
  if (st.uri) j["uri"] = *st.uri;
  return j;
}

WindowState state_from_json(const Node& n) {
  WindowState st;
  st.label = text_field(n, "label");
  st.visible = bool_field(n, "visible");
  st.minimized = bool_field(n, "minimized");
  st.focused = bool_field(n, "focused");
  st.width = std::uint32_t(int_field(n, "width"));
  st.height = std::uint32_t(int_field(n, "height"));
  st.x = std::int32_t(int_field(n, "x"));
  st.y = std::int32_t(int_field(n, "y"));
  st.show_count = int(int_field(n, "show_count"));
  // loaded and uri stay unset unless they are present with the right type, matching what
  // state_to_json leaves out.
  if (const Node* l = n.find("loaded"); l && l->kind == Kind::Bool) st.loaded = l->boolean;
  if (const Node* u = n.find("uri"); u && u->is_string()) st.uri = u->str;
  return st;
}

namespace {
constexpr std::pair<WindowEvent, const char*> kEvents[] = {
    {WindowEvent::CloseRequested, "CloseRequested"},
    {WindowEvent::Focused, "Focused"},
    {WindowEvent::FocusLost, "FocusLost"},
    {WindowEvent::PageReady, "PageReady"},
};
}  // namespace

std::optional<WindowEvent> event_named(std::string_view name) {
  for (const auto& [ev, n] : kEvents)
    if (name == n) return ev;
  return std::nullopt;
}

const char* event_name(WindowEvent ev) {
  for (const auto& [e, n] : kEvents)
    if (e == ev) return n;
  // A WindowEvent that is not in the table gives an empty name.
  return "";
}

std::string text_field(const Node& n, std::string_view key) {
  const Node* f = n.find(key);
  return f && f->is_string() ? f->str : std::string();
}

std::int64_t int_field(const Node& n, std::string_view key, std::int64_t fallback) {
  const Node* f = n.find(key);
  if (!f) return fallback;
  // Whole numbers keep their sign; a float is truncated toward zero, so 2.7 gives 2 and -2.7 gives
  // -2.
  if (f->kind == Kind::Integer) return f->negative ? f->i : std::int64_t(f->u);
  if (f->kind == Kind::Float) return std::int64_t(f->f);
  return fallback;
}

double number_field(const Node& n, std::string_view key, double fallback) {
  const Node* f = n.find(key);
  if (!f) return fallback;
  if (f->kind == Kind::Float) return f->f;
  if (f->kind == Kind::Integer) return f->negative ? double(f->i) : double(f->u);
  return fallback;
}

bool bool_field(const Node& n, std::string_view key, bool fallback) {
  const Node* f = n.find(key);
  return f && f->kind == Kind::Bool ? f->boolean : fallback;
}

}  // namespace tunedock::shell::gtk
