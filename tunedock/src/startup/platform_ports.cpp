#include "startup/platform_ports.hpp"

#include "shell/identity.hpp"

namespace tunedock::app {

engine::WindowInfo PlatformDesktopPort::describe(const platform::TopWindow& w) {
  engine::WindowInfo i;
  i.handle = w.id;
  i.visible = w.visible;
  i.has_owner = w.has_owner;
  i.tool_window = w.tool_window;
  i.own_process = w.process_id == desktop_.current_process_id();
  i.minimized = desktop_.is_minimized(w.id);
  i.title_length = w.title.size();
  i.app_user_model_id = desktop_.window_app_id(w.id);
  i.process_image_path = desktop_.process_image_path(w.process_id);
  return i;
}

std::optional<engine::WindowInfo> PlatformDesktopPort::foreground_window() {
  auto fg = desktop_.foreground_window();
  if (!fg) return std::nullopt;
  for (const auto& w : desktop_.top_level_windows())
    if (w.id == *fg) return describe(w);
  // A foreground window the enumeration does not list: what can be asked of it.
  platform::TopWindow bare;
  bare.id = *fg;
  bare.visible = true;
  bare.process_id = desktop_.window_process_id(*fg).value_or(0);
  return describe(bare);
}

std::vector<engine::WindowInfo> PlatformDesktopPort::top_level_windows() {
  std::vector<engine::WindowInfo> out;
  for (const auto& w : desktop_.top_level_windows()) out.push_back(describe(w));
  return out;
}

void PlatformDesktopPort::allow_set_foreground() {
  desktop_.allow_any_set_foreground();
}

platform::Pending<std::monostate> PlatformDesktopPort::activate_application(
    const std::string& app_id) {
  if (auto err = desktop_.activate_application(app_id))
    return platform::Pending<std::monostate>::failed(std::move(*err));
  return platform::Pending<std::monostate>::ready(std::monostate{});
}

void PlatformDesktopPort::restore_window(std::uint64_t handle) {
  desktop_.restore_window(handle);
}
bool PlatformDesktopPort::set_foreground(std::uint64_t handle) {
  return desktop_.set_foreground_window(handle);
}
void PlatformDesktopPort::send_marked_key(unsigned vk) {
  platform::pass_key_on(keyboard_, vk);
}

velmora::Expected<std::vector<AudioApp>> PlatformAudioApps::list_audio_sessions() {
  return app_media::list_audio_sessions(audio_, desktop_);
}
velmora::Status PlatformAudioApps::set_audio_volume(const std::string& id, float volume) {
  return app_media::set_audio_volume(audio_, id, volume);
}
velmora::Status PlatformAudioApps::mute_audio_sessions(const std::string& id, bool muted) {
  return app_media::mute_audio_sessions(audio_, id, muted);
}

namespace {

using platform::RegistryRoot;

autostart::RunKey run_key(platform::Registry& registry, RegistryRoot root) {
  autostart::RunKey k;
  k.read = [&registry, root](
               const std::string& name) -> velmora::Expected<std::optional<autostart::RunValue>> {
    auto v = registry.read_value(root, autostart::kRunKey, name);
    // The facility does not tell a missing value from a key that cannot be opened;
    // either way there is no entry to keep.
    if (!v) return std::optional<autostart::RunValue>{};
    return std::optional<autostart::RunValue>{*v};
  };
  k.write = [&registry, root](const std::string& name, const std::string& text) {
    return registry.write_string(root, autostart::kRunKey, name, text);
  };
  k.remove = [&registry, root](const std::string& name) {
    return registry.delete_value(root, autostart::kRunKey, name);
  };
  return k;
}

}  // namespace

autostart::Environment autostart_environment(platform::Registry& registry,
                                             platform::Desktop& desktop) {
  autostart::Environment env;
  env.value_name = kProductName;
  env.user = run_key(registry, RegistryRoot::CurrentUser);
  env.machine = run_key(registry, RegistryRoot::LocalMachine);
  env.machine.write = [](const std::string&, const std::string&) -> velmora::Status {
    return velmora::Error{"the machine-wide Run key is never written"};
  };
  env.machine.remove = [](const std::string&) -> velmora::Status {
    return velmora::Error{"the machine-wide Run key is never written"};
  };
  env.current_exe = [&desktop] { return desktop.current_executable(); };
  return env;
}

bridge_host::Environment bridge_host_environment(platform::Registry& registry,
                                                 platform::Desktop& desktop) {
  bridge_host::Environment env;
  env.read_default =
      [&registry](const std::string& key) -> velmora::Expected<bridge_host::RegValue> {
    auto v = registry.read_value(RegistryRoot::CurrentUser, key, "");
    return v;
  };
  env.write_default = [&registry](const std::string& key, const std::string& text) {
    return registry.write_string(RegistryRoot::CurrentUser, key, "", text);
  };
  env.current_exe = [&desktop] { return desktop.current_executable(); };
  return env;
}

}  // namespace tunedock::app
