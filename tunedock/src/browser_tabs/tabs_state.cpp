#include "browser_tabs/tabs_state.hpp"

#include <algorithm>
#include <unordered_map>

#include "browser_tabs/log_text.hpp"
#include "browser_tabs/tabs_log.hpp"
#include "platform/memory.hpp"
#include "velmora/log.hpp"
#include "velmora/saturating.hpp"
#include "velmora/time.hpp"

namespace tunedock::browser_tabs {

namespace {

using velmora::json::Kind;

// A list of at least this many tabs, or that took at least this much (a few tabs with
// long texts), that goes (replaced by one of less than half its size, or with its
// connection) hands the memory freed with it back to the system.
constexpr std::size_t kReturnMemoryAfterTabs = 1000;
constexpr std::size_t kReturnMemoryAfterBytes = std::size_t{4} << 20;

struct ListSize {
  std::size_t tabs = 0;
  std::size_t bytes = 0;
};

ListSize size_of(const std::vector<MediaTab>* tabs) {
  if (!tabs) return {};
  ListSize s{tabs->size(), tabs->capacity() * sizeof(MediaTab)};
  for (const auto& t : *tabs)
    s.bytes += t.url.capacity() + t.title.capacity() + t.artist.capacity() +
               (t.artwork_url ? t.artwork_url->capacity() : 0);
  return s;
}

bool large_list_shrank(ListSize before, ListSize after) {
  return (before.tabs >= kReturnMemoryAfterTabs && after.tabs < before.tabs / 2) ||
         (before.bytes >= kReturnMemoryAfterBytes && after.bytes < before.bytes / 2);
}

// How much of a tab's title and address a log line shows: a page may make either as long
// as it likes, and one line must not crowd out the log's history.
constexpr std::size_t kLoggedTitleChars = 120;
constexpr std::size_t kLoggedUrlChars = 200;

void log_tab(spdlog::level::level_enum level, const std::string& browser, const MediaTab& tab) {
  lg()->log(level, "{} tab {}: {} at {}", log_safe(browser), tab.tab_id,
            log_safe_cut(tab.title, kLoggedTitleChars),
            log_safe_cut(log_safe_url(tab.url), kLoggedUrlChars));
}

void handle_answer(TabsState& state, const Frame& frame, bool ok) {
  // Late or stray answers are normal (the requester gave up after its wait); they are
  // traced below the program's log level only.
  if (!frame.id) {
    lg()->debug("ignored an {} frame without id", frame.type);
    return;
  }
  auto sender = take_pending_reply(state, *frame.id);
  if (!sender) {
    lg()->debug("ignored an {} frame for {}: no request waits for it", frame.type,
                log_safe_cut(*frame.id, 64));
    return;
  }
  velmora::Status result;
  if (!ok) result = velmora::Error{tab_error_text(frame.payload_member("error"))};
  // A requester that gave up meanwhile simply does not get it.
  sender->post(std::move(result));
}

// Whether a tab of the previous report had the same id, title and URL, by id. Reports
// usually list the same tabs in the same order, so the tab at the same place is tried
// first and the index by id is built only when that fails.
class KnownTabs {
 public:
  explicit KnownTabs(const std::vector<MediaTab>& previous) : previous_(previous) {}
  bool contains(const MediaTab& tab, std::size_t place) {
    if (place < previous_.size() && same(previous_[place], tab)) return true;
    if (!built_) {
      by_id_.reserve(previous_.size());
      for (const auto& p : previous_) by_id_.emplace(p.tab_id, &p);
      built_ = true;
    }
    auto [first, last] = by_id_.equal_range(tab.tab_id);
    return std::any_of(first, last, [&](const auto& e) { return same(*e.second, tab); });
  }

 private:
  static bool same(const MediaTab& a, const MediaTab& b) {
    return a.tab_id == b.tab_id && a.title == b.title && a.url == b.url;
  }
  const std::vector<MediaTab>& previous_;
  bool built_ = false;
  std::unordered_multimap<std::int64_t, const MediaTab*> by_id_;
};

void handle_tabs(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  TabList previous;
  bool reported_before = false;
  std::size_t previous_reported = 0;
  std::string browser;
  {
    std::lock_guard lk(state.mu);
    auto it = state.connections.find(conn_id);
    if (it == state.connections.end()) return;
    previous = it->second.tabs;
    reported_before = it->second.reported;
    previous_reported = it->second.reported_count;
    browser = it->second.browser;
  }
  // Only this connection's own thread replaces its tabs, so `previous` stays the
  // connection's list while the report is read.
  const auto b = frame.payload_member("browser");
  const bool names_browser = b && b->kind() == Kind::String;
  if (names_browser) browser = b->string();
  const auto tabs = frame.payload_member("tabs");
  const bool is_list = tabs && tabs->kind() == Kind::Array;
  const std::size_t reported = is_list ? tabs->size() : 0;
  auto fresh = std::make_shared<std::vector<MediaTab>>();
  if (is_list) *fresh = collect_media_tabs(*tabs, *previous);
  clamp_play_times(*fresh, velmora::sat_cast<std::int64_t>(velmora::unix_now_ms()));
  const bool cut = fresh->size() == kMaxReportedTabs && reported > kMaxReportedTabs;

  auto& log = lg();
  if (cut && (!reported_before || reported != previous_reported)) {
    log->warn("{}: {} tabs reported; the first {} kept, the rest dropped", log_safe(browser),
              reported, kMaxReportedTabs);
  }
  if (!reported_before || fresh->size() != reported || fresh->size() != previous->size()) {
    log->info("{}: {} tab(s) with media ({} reported)", log_safe(browser), fresh->size(), reported);
  }
  if (log->should_log(spdlog::level::info)) {
    // One new tab is named; more are counted, each named only at debug level.
    KnownTabs known(*previous);
    std::vector<const MediaTab*> fresh_tabs;
    for (std::size_t i = 0; i < fresh->size(); ++i)
      if (!known.contains((*fresh)[i], i)) fresh_tabs.push_back(&(*fresh)[i]);
    if (fresh_tabs.size() == 1) {
      log_tab(spdlog::level::info, browser, *fresh_tabs[0]);
    } else if (!fresh_tabs.empty()) {
      log->info("{}: {} new tab(s) with media", log_safe(browser), fresh_tabs.size());
      if (log->should_log(spdlog::level::debug))
        for (const MediaTab* t : fresh_tabs) log_tab(spdlog::level::debug, browser, *t);
    }
  }
  const ListSize kept = size_of(fresh.get());
  TabList gone = std::move(fresh);
  {
    std::lock_guard lk(state.mu);
    auto it = state.connections.find(conn_id);
    if (it == state.connections.end()) return;
    TabsConnection& conn = it->second;
    if (names_browser) conn.browser = browser;
    std::swap(conn.tabs, gone);
    conn.reported = true;
    conn.reported_count = reported;
  }
  // The replaced list is freed here, after the lock.
  const ListSize before = size_of(gone.get());
  gone.reset();
  previous.reset();
  if (large_list_shrank(before, kept)) platform::return_free_memory();
}

void handle_presence(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  auto it = state.connections.find(conn_id);
  if (it == state.connections.end()) return;
  const auto b = frame.payload_member("browser");
  if (!b || b->kind() != Kind::String) return;
  std::string name = b->string();
  lg()->info("{} connected", log_safe(name));
  it->second.browser = std::move(name);
}

}  // namespace

std::uint64_t register_connection(TabsState& state, std::shared_ptr<Outbox> tx) {
  std::lock_guard lk(state.mu);
  std::uint64_t id = ++state.next_id;
  TabsConnection conn;
  conn.tx = std::move(tx);
  state.connections.emplace(id, std::move(conn));
  return id;
}

void unregister_connection(TabsState& state, std::uint64_t conn_id) {
  std::shared_ptr<Outbox> tx;
  TabList tabs;
  {
    std::lock_guard lk(state.mu);
    auto it = state.connections.find(conn_id);
    if (it == state.connections.end()) return;
    const std::string& b = it->second.browser;
    lg()->info("{} disconnected", b.empty() ? std::string("a browser") : log_safe(b));
    tx = std::move(it->second.tx);
    tabs = std::move(it->second.tabs);
    state.connections.erase(it);
  }
  if (tx) tx->close();
  const ListSize size = size_of(tabs.get());
  tabs.reset();
  if (large_list_shrank(size, {})) platform::return_free_memory();
}

std::optional<TabReplySender> take_pending_reply(TabsState& state, const std::string& request_id) {
  auto it = state.pending.find(request_id);
  if (it == state.pending.end()) return std::nullopt;
  TabReplySender s = std::move(it->second);
  state.pending.erase(it);
  return s;
}

void handle_frame(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  if (frame.type == "media.tabs") {
    handle_tabs(state, conn_id, frame);
    return;
  }
  std::lock_guard lk(state.mu);
  if (frame.type == "ok" || frame.type == "error") {
    handle_answer(state, frame, frame.type == "ok");
  } else if (frame.type == "presence.status") {
    handle_presence(state, conn_id, frame);
  } else {
    lg()->debug("ignored a frame of type {}", log_safe_cut(frame.type, 64));
  }
}

}  // namespace tunedock::browser_tabs
