/*
 * Adapts the shared tab-link state to the engine's `TabSource` interface. Both calls forward to
 * free functions over the same `TabsState`, which the shared pointer keeps alive for as long as
 * this adapter exists.
 */
#pragma once
// The engine's tab source over the tab link's shared state.

#include <memory>

#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "engine/tab_source.hpp"

namespace tunedock::browser_tabs {

class LinkTabs final : public engine::TabSource {
 public:
  explicit LinkTabs(std::shared_ptr<TabsState> state) : state_(std::move(state)) {}
  std::vector<TabTarget> tab_targets() override { return browser_tabs::tab_targets(*state_); }
  velmora::Status send_tab_command(const std::string& target_id, nlohmann::json payload) override {
    return browser_tabs::send_tab_command(*state_, target_id, std::move(payload));
  }

 private:
  std::shared_ptr<TabsState> state_;
};

}  // namespace tunedock::browser_tabs
