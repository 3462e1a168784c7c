#pragma once
// A window as the program holds it while the page host (page_host.hpp) draws it: a question
// is asked of the page host and answered with its answer; a change is sent to it without
// waiting (it logs one that fails). While no page host is ready (at start, after one ended)
// a change is kept and made once one is, and a question is answered from what is kept; the
// window comes back as it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/page_host.hpp"
#include "shell/shell.hpp"

namespace tunedock::shell::gtk {

class PageWindow final : public Window {
 public:
  using Observe = std::function<void(const std::string& window, std::string_view event,
                                     std::string_view payload_json)>;
  PageWindow(std::string label, PageHost& host, Observe observe);

  // The seam.
  std::string label() const override { return label_; }
  velmora::Expected<bool> is_visible() override;
  velmora::Status show() override;
  velmora::Status hide() override;
  velmora::Status unminimize() override;
  velmora::Status set_focus() override;
  velmora::Status set_size(std::uint32_t width, std::uint32_t height) override;
  velmora::Status set_position(std::int32_t x, std::int32_t y) override;
  velmora::Expected<double> scale_factor() override;
  velmora::Status emit(std::string_view event, std::string_view payload_json) override;

  // The window system's side.
  velmora::Status minimize();
  WindowState state();
  // What the page host says of the window after it changed.
  void remember(const WindowState& st);
  // A new page host is ready: the window is made as it was.
  void restore();

 private:
  // `req` sent to the page host, if one is ready; `keep` records it for the next one.
  velmora::Status change(nlohmann::json req, const std::function<void()>& keep);
  nlohmann::json req(const char* op) const;

  std::string label_;
  PageHost& host_;
  Observe observe_;
  WindowState kept_;     // as the page host last had it, with the changes made since
  bool placed_ = false;  // a position is known
  double scale_ = 1.0;
  int shows_ = 0;
};

}  // namespace tunedock::shell::gtk
