/*
 * Adapts the platform's registry, desktop and audio-session facilities to the interfaces that
 * autostart, the bridge host and the audio commands use. PlatformAudioApps forwards each call to
 * the app_media functions along with its stored references. The environment builders wrap registry
 * calls in lambdas that capture the registry and desktop by reference, so both must outlive the
 * environments returned.
 */
#include "startup/platform_ports.hpp"

#include "shell/identity.hpp"

namespace tunedock::app {

velmora::Expected<std::vector<AudioApp>> PlatformAudioApps::list_audio_sessions() {
  // Listing sessions also needs the desktop, while setting volume and muting need only the audio
  // sessions.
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

// Each callback captures the registry by reference and the root by value, so user and machine keys
// can share this builder.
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
  // These overwrite what run_key set, so on the machine-wide key only reads reach the registry,
  // and every write or removal returns an error.
  env.machine.write = [](const std::string&, const std::string&) -> velmora::Status {
    return velmora::Error{"the machine-wide Run key is never written"};
  };
  env.machine.remove = [](const std::string&) -> velmora::Status {
    return velmora::Error{"the machine-wide Run key is never written"};
  };
  // The executable path is asked of the desktop on every call, not stored.
  env.current_exe = [&desktop] { return desktop.current_executable(); };
  return env;
}

bridge_host::Environment bridge_host_environment(platform::Registry& registry,
                                                 platform::Desktop& desktop) {
  bridge_host::Environment env;
  env.read_default =
      [&registry](const std::string& key) -> velmora::Expected<bridge_host::RegValue> {
    // An empty value name addresses the key's default value, and a failed read is passed on as an
    // error, unlike run_key's read.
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
