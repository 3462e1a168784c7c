/*
 * Keeps every window, the monitors and the tray as plain data under one mutex, mu_, and plays the
 * window system through that data. The HWindow handles the program holds look their label up in
 * windows_ under mu_ on each call, honour the fail switches set by fail_window_calls and
 * fail_visibility_query, and edit the stored state. The task queue has its own mutex, loop_mu_,
 * and condition variable: post queues a task, run drains the queue on the calling thread until
 * exit sets a code, and run_pending drains one batch. The deliver_* calls and emit copy the
 * handler or observer under mu_ and call it only after releasing the lock, so a handler that calls
 * back into the shell does not block on the non-recursive mu_.
 */
#include "shell/headless/headless_shell.hpp"

#include <cmath>

#include "velmora/log.hpp"

namespace tunedock::shell {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

// Holds only the shell and a label. Every call relocks mu_ and finds its WinData again, so a
// window's state is read and written only under the lock.
class HeadlessShell::HWindow : public Window {
 public:
  HWindow(HeadlessShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  std::string label() const override { return label_; }

  // Fails when either the window's calls or its visibility query alone is set to fail;
  // fail_visible affects no other call.
  Expected<bool> is_visible() override {
    std::lock_guard lk(shell_.mu_);
    auto* w = shell_.find(label_);
    if (w->fail_visible || w->fail_calls) return Error{"window " + label_ + " cannot be queried"};
    return w->state.visible;
  }
  Status show() override {
    return change([](HeadlessWindowState& s) {
      s.visible = true;
      ++s.show_count;
    });
  }
  // Hiding also drops the focus, keeping set_focus's rule that a hidden window holds none.
  Status hide() override {
    return change([](HeadlessWindowState& s) {
      s.visible = false;
      s.focused = false;
    });
  }
  Status unminimize() override {
    return change([](HeadlessWindowState& s) { s.minimized = false; });
  }
  Status set_focus() override {
    // Only one window holds the focus; a hidden window takes none.
    std::lock_guard lk(shell_.mu_);
    auto* w = shell_.find(label_);
    if (w->fail_calls) return failed();
    // A hidden window's request succeeds but changes nothing.
    if (!w->state.visible) return Status::success();
    // Clearing every window's focus first leaves at most one focused window.
    for (auto& [_, other] : shell_.windows_) other.state.focused = false;
    w->state.focused = true;
    return Status::success();
  }
  Status set_size(std::uint32_t width, std::uint32_t height) override {
    return change([&](HeadlessWindowState& s) {
      s.width = width;
      s.height = height;
    });
  }
  Status set_position(std::int32_t x, std::int32_t y) override {
    return change([&](HeadlessWindowState& s) {
      s.x = x;
      s.y = y;
    });
  }
  // The containment test is half-open on the right and bottom. For example, a window at (1920, 0)
  // with the default monitor {0, 0, 1920, 1080} fails 1920 < 1920, so it gets the primary's
  // factor, or 1.0 when there is no primary.
  Expected<double> scale_factor() override {
    std::lock_guard lk(shell_.mu_);
    if (shell_.find(label_)->fail_calls) return Error{"window " + label_ + " refused the call"};
    // The monitor that holds the window's top-left corner, else the primary one.
    const auto& st = shell_.find(label_)->state;
    for (const auto& m : shell_.monitors_)
      if (m.area.x <= st.x && st.x < m.area.x + m.area.width && m.area.y <= st.y &&
          st.y < m.area.y + m.area.height)
        return m.scale_factor;
    return shell_.primary_ ? shell_.primary_->scale_factor : 1.0;
  }
  Status emit(std::string_view event, std::string_view payload_json) override {
    {
      std::lock_guard lk(shell_.mu_);
      // The lock is released before emit_to, which takes mu_ itself to copy the observer.
      if (shell_.find(label_)->fail_calls) return failed();
    }
    shell_.emit_to(label_, event, payload_json);
    return Status::success();
  }

 private:
  // The shared path of the state setters: lock, refuse when the window's calls are set to fail,
  // else apply f to the stored state.
  template <class F>
  Status change(F f) {
    std::lock_guard lk(shell_.mu_);
    auto* w = shell_.find(label_);
    if (w->fail_calls) return failed();
    f(w->state);
    return Status::success();
  }
  Status failed() const { return Error{"window " + label_ + " refused the call"}; }

  HeadlessShell& shell_;
  std::string label_;
};

// Finds its item by id in the tray's own menu copy on each call. set_checked on an id absent from
// the menu succeeds and changes nothing, while is_checked refuses it.
class HeadlessShell::HCheckItem : public CheckItem {
 public:
  HCheckItem(HeadlessShell& shell, std::string id) : shell_(shell), id_(std::move(id)) {}
  Status set_checked(bool checked) override {
    std::lock_guard lk(shell_.mu_);
    for (auto& item : shell_.tray_.menu)
      if (item.id == id_) item.checked = checked;
    return Status::success();
  }
  Expected<bool> is_checked() override {
    std::lock_guard lk(shell_.mu_);
    for (auto& item : shell_.tray_.menu)
      if (item.id == id_) return item.checked;
    return Error{"no menu item " + id_};
  }

 private:
  HeadlessShell& shell_;
  std::string id_;
};

HeadlessShell::HeadlessShell(double scale) {
  for (const auto& cfg : window_configs()) {
    WinData d;
    d.state.label = cfg.label;
    d.state.width = static_cast<std::uint32_t>(std::lround(cfg.size.width * scale));
    d.state.height = static_cast<std::uint32_t>(std::lround(cfg.size.height * scale));
    windows_.emplace(cfg.label, d);
    handles_.emplace(cfg.label, std::make_unique<HWindow>(*this, cfg.label));
  }
  // Full area 1920 x 1080, work area 1032 tall, leaving the bottom 48 pixels. The same monitor is
  // the primary.
  Monitor m{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, scale};
  monitors_ = {m};
  primary_ = m;
}

HeadlessShell::~HeadlessShell() = default;

// Returns null for an unknown label. HWindow dereferences the result unchecked because handles
// exist only for the labels the constructor put in windows_.
HeadlessShell::WinData* HeadlessShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}
const HeadlessShell::WinData* HeadlessShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

// Reads handles_ without mu_; nothing shown changes handles_ after the constructor.
Window* HeadlessShell::window(std::string_view label) {
  auto it = handles_.find(label);
  return it == handles_.end() ? nullptr : it->second.get();
}

Expected<std::vector<Monitor>> HeadlessShell::monitors() {
  std::lock_guard lk(mu_);
  if (fail_monitors_) return Error{"the monitor list is not available"};
  return monitors_;
}

std::optional<Monitor> HeadlessShell::primary_monitor() {
  std::lock_guard lk(mu_);
  return primary_;
}

Expected<std::shared_ptr<CheckItem>> HeadlessShell::build_tray(const TrayConfig& config,
                                                               const std::string& check_id,
                                                               TrayHandlers handlers) {
  std::lock_guard lk(mu_);
  // One tray per shell. Any refusal leaves tray_ and the handlers untouched.
  if (tray_.built) return Error{"tray icon " + config.id + " already exists"};
  bool has_check = false;
  for (const auto& item : config.menu)
    has_check |= item.kind == MenuItem::Kind::Check && item.id == check_id;
  if (!has_check) return Error{"the tray menu has no check item " + check_id};
  tray_.built = true;
  tray_.id = config.id;
  tray_.tooltip = config.tooltip;
  tray_.menu = config.menu;
  tray_handlers_ = std::move(handlers);
  return std::shared_ptr<CheckItem>(std::make_shared<HCheckItem>(*this, check_id));
}

void HeadlessShell::on_window_event(WindowEventHandler handler) {
  std::lock_guard lk(mu_);
  window_handler_ = std::move(handler);
}

void HeadlessShell::post(std::function<void()> task) {
  {
    std::lock_guard lk(loop_mu_);
    tasks_.push_back(std::move(task));
  }
  // Notifies after releasing the lock, so the woken run can take loop_mu_ at once.
  loop_cv_.notify_one();
}

void HeadlessShell::exit(int code) {
  {
    std::lock_guard lk(loop_mu_);
    // The first exit code wins; later calls do not overwrite it.
    if (!exit_code_) exit_code_ = code;
  }
  loop_cv_.notify_all();
}

int HeadlessShell::run() {
  static const auto lg = velmora::log::target("tunedock_lib");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(loop_mu_);
      loop_cv_.wait(lk, [&] { return exit_code_ || !tasks_.empty(); });
      // Exit is tested before the queue, so tasks still queued when exit is called never run.
      if (exit_code_) return *exit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A failing task must not end the event loop, and with it the program.
    try {
      task();
    } catch (const std::exception& e) {
      lg->error("main-thread task failed: {}", e.what());
    }
  }
}

// Swaps the whole queue out under the lock and runs it unlocked, so tasks posted meanwhile wait
// for the next call. It neither checks the exit code nor catches a task's exception.
void HeadlessShell::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(loop_mu_);
    batch.swap(tasks_);
  }
  for (auto& t : batch) t();
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard lk(loop_mu_);
  return exit_code_;
}

void HeadlessShell::set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary) {
  std::lock_guard lk(mu_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void HeadlessShell::fail_monitor_list(bool fail) {
  std::lock_guard lk(mu_);
  fail_monitors_ = fail;
}

void HeadlessShell::fail_window_calls(std::string_view label, bool fail) {
  std::lock_guard lk(mu_);
  // An unknown label is ignored.
  if (auto* w = find(label)) w->fail_calls = fail;
}

void HeadlessShell::fail_visibility_query(std::string_view label, bool fail) {
  std::lock_guard lk(mu_);
  if (auto* w = find(label)) w->fail_visible = fail;
}

void HeadlessShell::set_event_observer(EventObserver observer) {
  std::lock_guard lk(mu_);
  observer_ = std::move(observer);
}

void HeadlessShell::emit_to(const std::string& label, std::string_view event,
                            std::string_view payload) {
  EventObserver obs;
  {
    std::lock_guard lk(mu_);
    obs = observer_;
  }
  if (obs) obs(label, std::string(event), std::string(payload));
}

Status HeadlessShell::deliver_tray_click(std::optional<TrayRect> at) {
  // A left-button release, the shape of a plain click.
  const TrayRect rect = at.value_or(TrayRect{1850, 1040, 24, 24, false});
  TrayEvent ev;
  ev.kind = TrayEvent::Kind::Click;
  ev.button = MouseButton::Left;
  ev.state = ButtonState::Up;
  ev.rect = rect;
  return deliver_tray_event(ev);
}

Status HeadlessShell::deliver_tray_event(const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard lk(mu_);
    if (!tray_.built) return Error{"there is no tray icon"};
    handler = tray_handlers_.on_icon;
  }
  // Without a handler the event is dropped, yet the call still succeeds.
  if (handler) handler(event);
  return Status::success();
}

Status HeadlessShell::deliver_menu_pick(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lk(mu_);
    if (!tray_.built) return Error{"there is no tray icon"};
    MenuItem* picked = nullptr;
    for (auto& item : tray_.menu)
      if (!item_id.empty() && item.id == item_id) picked = &item;
    if (!picked) return Error{"the tray menu has no item " + item_id};
    // The menu flips a check item's mark itself, before the program hears of the pick.
    if (picked->kind == MenuItem::Kind::Check) picked->checked = !picked->checked;
    handler = tray_handlers_.on_menu;
  }
  if (handler) handler(item_id);
  return Status::success();
}

Status HeadlessShell::deliver_window_action(std::string_view label, WindowAction action) {
  Window* w = window(label);
  if (!w) return Error{"there is no window " + std::string(label)};
  WindowEventHandler handler;
  {
    std::lock_guard lk(mu_);
    handler = window_handler_;
  }
  // play_window_action drives the action through two callbacks. The first reports an event,
  // clearing the focus on FocusLost before the handler sees it, and answers the handler's result,
  // or false without a handler. The second marks the window minimized and unfocused.
  return play_window_action(
      *w, action,
      [&](WindowEvent ev) {
        if (ev == WindowEvent::FocusLost) {
          std::lock_guard lk(mu_);
          find(label)->state.focused = false;
        }
        return handler && handler(*w, ev);
      },
      [&] {
        std::lock_guard lk(mu_);
        auto* d = find(label);
        d->state.minimized = true;
        d->state.focused = false;
      });
}

std::optional<WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lk(mu_);
  auto* w = find(label);
  if (!w) return std::nullopt;
  return w->state;
}

HeadlessTrayState HeadlessShell::tray_state() const {
  std::lock_guard lk(mu_);
  return tray_;
}

}  // namespace tunedock::shell
