/*
 * Finds the browser that started this process by walking up the parent chain from its own pid.
 * Each step takes a new process snapshot, finds the current pid in it, and classifies the
 * lower-cased name. The walk stops with nothing after kMaxWalk steps, on a missing entry, on a
 * non-UTF-8 name or on a missing parent. detect_browser_name prefers the BRIDGE_BROWSER variable.
 * Otherwise it maps the found process's module base name to a display name.
 */
#include "browser_detect.hpp"

#include <array>

#include "log_targets.hpp"
#include "velmora/app_names.hpp"
#include "velmora/text.hpp"

namespace tabferry {

namespace {

struct NamedBrowser {
  std::string_view contained;
  std::string_view display;
};

// Has no entry for firefox.exe, so display_name returns "firefox.exe" unchanged.
constexpr std::array<NamedBrowser, 4> kDisplayNames{{
    {"chrome.exe", "Chrome"},
    {"msedge.exe", "Edge"},
    {"brave.exe", "Brave"},
    {"comet.exe", "Comet"},
}};

constexpr std::array<std::string_view, 5> kBrowserExecutables{
    "chrome.exe", "msedge.exe", "brave.exe", "comet.exe", "firefox.exe"};

}  // namespace

WalkStep classify_process_name(std::string_view n) {
  // Known names match as substrings and are checked before the skip rules, so "chrome.exe" is a
  // browser even if it also matched a skip rule.
  for (auto b : kBrowserExecutables)
    if (n.find(b) != std::string_view::npos) return WalkStep::Browser;
  if (n.empty() || n == "cmd.exe" || n == "conhost.exe" ||
      n.find("tabferry") != std::string_view::npos)
    return WalkStep::Skip;
  // Any other name, such as "explorer.exe", also counts as the browser: the walk takes the first
  // process that is not skipped.
  return WalkStep::Browser;
}

std::string display_name(std::string_view n) {
  // Matches are tried in array order and the first one wins; an unmatched name is returned as
  // given, already lower-cased.
  for (const auto& b : kDisplayNames)
    if (n.find(b.contained) != std::string_view::npos) return std::string(b.display);
  return std::string(n);
}

std::optional<std::uint32_t> find_browser_pid(ProcessTable& table, std::uint32_t self) {
  std::uint32_t current = self;
  // The walk begins by examining `self` itself, and at most kMaxWalk (5) processes are examined in
  // all.
  for (int examined = 0; examined < kMaxWalk; ++examined) {
    // A fresh table every step: a process may have gone since the last one.
    const auto snap = table.snapshot();
    const ProcessEntry* e = nullptr;
    // If the snapshot lists the same pid twice, the last entry is used.
    for (const auto& p : snap)
      if (p.pid == current) e = &p;
    // A parent is required before the name is classified, so a browser entry with no parent still
    // ends the walk with nothing.
    if (!e || !velmora::is_valid_utf8(e->name) || !e->parent) return std::nullopt;
    if (classify_process_name(velmora::unicode_lower(e->name)) == WalkStep::Browser) return current;
    current = *e->parent;
  }
  return std::nullopt;
}

std::string detect_browser_name(ProcessTable& table, std::uint32_t self, const EnvLookup& env) {
  if (auto v = env("BRIDGE_BROWSER")) return *v;
  auto pid = find_browser_pid(table, self);
  if (!pid) return "Unknown";
  auto m = table.module_base_name(*pid);
  // Only the ModulesUnreadable failure is logged; every other failure quietly gives "Unknown".
  if (!m.name) {
    if (m.failure == ModuleNameFailure::ModulesUnreadable)
      bridge_log()->error("EnumProcessModules error: {}", m.detail);
    return "Unknown";
  }
  const auto lower = velmora::unicode_lower(*m.name);
  bridge_log()->info("BRIDGE_BROWSER found the parent pid of '{}' {}",
                     velmora::escape_control(lower), *pid);
  return display_name(lower);
}

}  // namespace tabferry
