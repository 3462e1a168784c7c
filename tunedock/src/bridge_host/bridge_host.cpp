#include "bridge_host/bridge_host.hpp"

#include <system_error>

#include "platform/process.hpp"
#include "velmora/files.hpp"
#include "velmora/json_write.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"

namespace tunedock::bridge_host {

namespace fs = std::filesystem;

const Browser kBrowsers[5] = {
    {"Google Chrome", "Software\\Google\\Chrome\\NativeMessagingHosts"},
    {"Microsoft Edge", "Software\\Microsoft\\Edge\\NativeMessagingHosts"},
    {"Brave", "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts"},
    {"Comet", "Software\\Perplexity\\Comet\\NativeMessagingHosts"},
    {"Chromium", "Software\\Chromium\\NativeMessagingHosts"},
};

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::bridge_host::imp");
  return l;
}

std::vector<std::string> components(const std::string& p) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : p) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool is_absolute_text(const std::string& p) {
  return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
}

std::string error_text(const std::error_code& ec) {
  return velmora::os_error_text(ec.value());
}

}  // namespace

std::string registration_key(const Browser& b) {
  return std::string(b.base_key) + "\\" + kHostName;
}

std::string program_file_name() {
  return platform::bridge_program_file_name();
}

Paths paths_for(const fs::path& data_dir) {
  Paths p;
  p.install_dir = data_dir / kInstallFolder;
  p.installed_program = p.install_dir / program_file_name();
  p.temporary_copy = p.installed_program;
  p.temporary_copy.replace_extension("tmp");
  p.config_file = p.install_dir / "bridge-config.json";
  p.manifest_file = p.install_dir / (std::string(kHostName) + ".json");
  return p;
}

bool same_path(const std::string& a, const std::string& b) {
  return is_absolute_text(a) == is_absolute_text(b) && components(a) == components(b);
}

bool needs_registration(
    const velmora::Expected<RegValue>& value, const fs::path& own_manifest,
    const std::function<velmora::Expected<std::string>(const fs::path&)>& read_text,
    const std::function<bool(const fs::path&)>& exists) {
  if (!value) return true;
  if (value->type == RegValue::Type::Other || !value->valid_text) return true;
  const std::string& text = value->text;
  if (same_path(text, own_manifest.string())) return true;  // our own: renewed
  fs::path manifest(text);
  auto content = read_text(manifest);
  if (!content) return true;
  nlohmann::json j = nlohmann::json::parse(*content, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return true;
  auto it = j.find("path");
  if (it == j.end() || !it->is_string()) return true;
  fs::path program(it->get<std::string>());
  // Browsers read a relative path from the manifest's own folder, not from whatever
  // folder this program happens to run in.
  if (program.is_relative()) program = manifest.parent_path() / program;
  return !exists(program);
}

std::vector<std::string> hosts_needing_registration(const Environment& env,
                                                    const fs::path& own_manifest) {
  auto read_text = [](const fs::path& p) { return velmora::read_file(p); };
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
  };
  std::vector<std::string> keys;
  for (const auto& b : kBrowsers) {
    auto key = registration_key(b);
    if (needs_registration(env.read_default(key), own_manifest, read_text, exists))
      keys.push_back(std::move(key));
  }
  return keys;
}

nlohmann::json bridge_config_json() {
  return nlohmann::json{{"appWs", kAppEndpoint}, {"manifestName", kHostName}};
}

nlohmann::json host_manifest_json(const fs::path& installed_program) {
  return nlohmann::json{
      {"allowed_origins",
       nlohmann::json::array({std::string("chrome-extension://") + kExtensionId + "/"})},
      {"description", kDescription},
      {"name", kHostName},
      {"path", installed_program.string()},
      {"type", "stdio"},
  };
}

velmora::Status write_json_file(const fs::path& p, const nlohmann::json& v) {
  auto st = velmora::write_file_atomic(p, velmora::json::pretty(v));
  if (!st) return velmora::Error{"writing " + p.string() + ": " + st.error()};
  return {};
}

namespace {

// Installs the shipped program; an error text ends the pass.
velmora::Status install_program(const fs::path& shipped, const Paths& p) {
  auto shipped_bytes = velmora::read_file(shipped);
  auto installed_bytes = velmora::read_file(p.installed_program);
  if (shipped_bytes && installed_bytes && *shipped_bytes == *installed_bytes) return {};
  if (!shipped_bytes && !installed_bytes) {
    std::error_code ec;
    // Registering a program that is not there would only break the browsers' side.
    if (!fs::exists(p.installed_program, ec))
      return velmora::Error{"installing the sidecar: " + shipped_bytes.error()};
    return {};
  }
  std::error_code ec;
  fs::create_directories(p.install_dir, ec);
  if (ec) return velmora::Error{error_text(ec)};
  fs::copy_file(shipped, p.temporary_copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(p.temporary_copy, p.installed_program, ec);
  if (ec) {
    std::error_code ignored;
    if (fs::exists(p.installed_program, ignored)) {
      fs::remove(p.temporary_copy, ignored);
      lg()->info("bridge host {}: keeping the running sidecar ({})", kHostName, error_text(ec));
      return {};
    }
    return velmora::Error{"installing the sidecar: " + error_text(ec)};
  }
  return {};
}

velmora::Status run_pass(const fs::path& data_dir, const Environment& env) {
  Paths p = paths_for(data_dir);
  auto keys = hosts_needing_registration(env, p.manifest_file);
  if (keys.empty()) return {};

  auto exe = env.current_exe();
  if (!exe) return velmora::Error{exe.error()};
  fs::path shipped = exe->parent_path() / program_file_name();
  std::error_code ec;
  if (!fs::exists(shipped, ec)) return velmora::Error{"no sidecar bundled at " + shipped.string()};

  if (auto st = install_program(shipped, p); !st) return st;
  if (auto st = write_json_file(p.config_file, bridge_config_json()); !st) return st;
  if (auto st = write_json_file(p.manifest_file, host_manifest_json(p.installed_program)); !st)
    return st;
  for (const auto& key : keys) {
    if (auto st = env.write_default(key, p.manifest_file.string()); !st)
      return velmora::Error{"registering " + key + ": " + st.error()};
  }
  lg()->info("bridge host {}: registered {} for {} browser(s)", kHostName,
             p.installed_program.string(), keys.size());
  return {};
}

}  // namespace

void install_bridge_host(const fs::path& data_dir, const Environment& env) {
  try {
    if (auto st = run_pass(data_dir, env); !st)
      lg()->warn("bridge host {}: {}", kHostName, st.error());
  } catch (const std::exception& e) {
    // The pass runs on a thread of its own; nothing may escape it.
    lg()->warn("bridge host {}: {}", kHostName, e.what());
  }
}

}  // namespace tunedock::bridge_host
