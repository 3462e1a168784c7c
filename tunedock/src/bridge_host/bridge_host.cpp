/*
 * Installs the bridge program and registers it with each listed browser as a native-messaging
 * host, once per call. `hosts_needing_registration` checks each browser's registry default value
 * and the manifest it points to, and returns the keys to write. Only if that list is not empty
 * does `run_pass` go on. It installs the program found beside the running executable into the
 * install folder, writes the config and manifest JSON files, and then stores the manifest's path
 * under every key in the list. `Environment` supplies registry access and the executable's path,
 * so the decision and the pass can run without the real registry. A stop token can end the byte
 * comparison or copy between pieces.
 */
#include "bridge_host/bridge_host.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/process.hpp"
#include "velmora/files.hpp"
#include "velmora/json_write.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8_path.hpp"

namespace tunedock::bridge_host {

namespace fs = std::filesystem;

// The size must stay equal to the header's `extern` declaration of five entries.
const Browser kBrowsers[5] = {
    {"Google Chrome", "Software\\Google\\Chrome\\NativeMessagingHosts"},
    {"Microsoft Edge", "Software\\Microsoft\\Edge\\NativeMessagingHosts"},
    {"Brave", "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts"},
    {"Comet", "Software\\Perplexity\\Comet\\NativeMessagingHosts"},
    {"Chromium", "Software\\Chromium\\NativeMessagingHosts"},
};

namespace {

// The function-local static is built once, on first use, and is shared by every later log call.
const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::bridge_host::imp");
  return l;
}

// Both separators split, and empty components are dropped, so "a//b\\" and "a/b" both give
// {"a","b"}.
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

// Text is taken as absolute when it starts with a separator or has a colon as its second
// character, so "C:\\x", "C:x" and "/x" all count.
bool is_absolute_text(const std::string& p) {
  return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
}

}  // namespace

std::string registration_key(const Browser& b) {
  return std::string(b.base_key) + "\\" + kHostName;
}

std::string program_file_name() {
  return platform::bridge_program_file_name();
}

// Every path lies under data_dir/sidecar. The temporary copy is the program's name with its
// extension replaced by "tmp" in the same folder, so the later rename stays inside one folder.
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

// The comparison is exact and case-sensitive, with no "." or ".." resolution. "C:\\a\\b" equals
// "C:/a/b/", but "a/b" differs from "/a/b" because only one of them is absolute.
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
  // A key that already points at this install's manifest still counts as needing registration. The
  // pass therefore runs and rewrites program, manifest and key on every start.
  if (same_path(text, velmora::path_to_utf8(own_manifest))) return true;  // our own: renewed
  const fs::path manifest = velmora::path_from_utf8(text);
  // `read_text` and `exists` are passed in, so this decision can be tested without touching the
  // disk.
  auto content = read_text(manifest);
  if (!content) return true;
  // Parsing with exceptions turned off yields a discarded value on malformed JSON instead of
  // throwing.
  nlohmann::json j = nlohmann::json::parse(*content, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return true;
  auto it = j.find("path");
  if (it == j.end() || !it->is_string()) return true;
  fs::path program = velmora::path_from_utf8(it->get<std::string>());
  // Browsers read a relative path from the manifest's own folder, not from whatever
  // folder this program happens to run in.
  if (program.is_relative()) program = manifest.parent_path() / program;
  // The only case that returns false is a readable manifest of another host whose program file
  // exists; such a registration is left alone.
  return !exists(program);
}

std::vector<std::string> hosts_needing_registration(const Environment& env,
                                                    const fs::path& own_manifest) {
  auto read_text = [](const fs::path& p) { return velmora::read_file(p); };
  // The `error_code` overload makes a failing check count as "does not exist" instead of throwing.
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
  };
  std::vector<std::string> keys;
  for (const auto& b : kBrowsers) {
    auto key = registration_key(b);
    // A key whose default value cannot be read is treated like an unregistered one and is added.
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
      {"path", velmora::path_to_utf8(installed_program)},
      {"type", "stdio"},
  };
}

velmora::Status write_json_file(const fs::path& p, const nlohmann::json& v) {
  auto st = velmora::write_file_atomic(p, velmora::json::pretty(v));
  if (!st) return velmora::Error{"writing " + velmora::path_to_utf8(p) + ": " + st.error()};
  return {};
}

namespace {

constexpr const char* kStopped = "stopped before the sidecar was installed";
// Each read or compare step handles at most 65536 bytes.
constexpr std::size_t kPiece = 1 << 16;

// Whether the two open files hold the same bytes, read piece by piece. nullopt when a
// read fails or a stop is requested.
std::optional<bool> same_bytes(velmora::ReadFile& a, velmora::ReadFile& b,
                               const std::stop_token& stop) {
  // A difference in size settles the answer without reading a byte.
  if (a.size() != b.size()) return false;
  std::vector<char> x(kPiece), y(kPiece);
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    // Each round reads one piece of `a`, then fills exactly as many bytes from `b`, looping
    // because a read may return less. If `b` ends early, the result is nullopt.
    auto n = a.read(x.data(), x.size());
    if (!n) return std::nullopt;
    std::size_t m = 0;
    while (m < *n) {
      auto got = b.read(y.data() + m, *n - m);
      if (!got || *got == 0) return std::nullopt;
      m += *got;
    }
    // Because the sizes are equal, `a` reaching its end means both files matched in full.
    if (*n == 0) return true;
    if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(*n), y.begin()))
      return false;
  }
}

// Copies the open source to `to` piece by piece, with the source's permissions.
velmora::Status copy_bytes(velmora::ReadFile& from, const fs::path& from_path, const fs::path& to,
                           const std::stop_token& stop) {
  // Any earlier file at `to` is removed before opening it, so the copy does not build on leftover
  // bytes.
  if (auto st = velmora::remove_file(to); !st) return st;
  std::uint64_t size = 0;
  auto out = velmora::AppendFile::open(to, size);
  if (!out) return velmora::Error{out.error()};
  std::vector<char> buf(kPiece);
  for (;;) {
    if (stop.stop_requested()) return velmora::Error{kStopped};
    auto n = from.read(buf.data(), buf.size());
    if (!n) return velmora::Error{n.error()};
    if (*n == 0) break;
    std::size_t written = 0;
    if (auto st = out->write_all(std::string_view(buf.data(), *n), written); !st) return st;
  }
  out->close();
  std::error_code ec;
  // Copying the source's permissions keeps the installed program runnable where execute bits
  // matter.
  fs::permissions(to, fs::status(from_path, ec).permissions(), ec);
  if (ec) return velmora::Error{velmora::error_code_text(ec)};
  return {};
}

// Installs the shipped program; an error text ends the pass.
velmora::Status install_program(const fs::path& shipped, const Paths& p,
                                const std::stop_token& stop) {
  auto from = velmora::ReadFile::open(shipped);
  if (from) {
    // A missing installed program simply skips the comparison and goes straight to copying.
    if (auto installed = velmora::ReadFile::open(p.installed_program)) {
      auto same = same_bytes(*from, *installed, stop);
      if (stop.stop_requested()) return velmora::Error{kStopped};
      if (same == true) return {};
      // The comparison has consumed the source, so it must be reopened before copying.
      from = velmora::ReadFile::open(shipped);  // again from the start
    }
  }
  std::error_code ec;
  // With no readable source and no installed program there is nothing to register, so the pass
  // fails here.
  if (!from && !fs::exists(p.installed_program, ec)) {
    // Registering a program that is not there would only break the browsers' side.
    return velmora::Error{"installing the sidecar: " + from.error()};
  }
  velmora::Status copied;
  if (from) {
    fs::create_directories(p.install_dir, ec);
    if (ec) return velmora::Error{velmora::error_code_text(ec)};
    // Writing to the temporary file and then renaming replaces the installed program in one step.
    // A partial copy never sits under the installed name.
    copied = copy_bytes(*from, shipped, p.temporary_copy, stop);
    if (copied) {
      fs::rename(p.temporary_copy, p.installed_program, ec);
      if (ec) copied = velmora::Error{velmora::error_code_text(ec)};
    }
  } else {
    copied = velmora::Error{from.error()};
  }
  // On failure the temporary file goes. If an installed program is still present, for example one
  // that is running and could not be replaced, it is kept and the pass goes on with it.
  if (!copied) {
    std::error_code ignored;
    fs::remove(p.temporary_copy, ignored);
    if (stop.stop_requested()) return velmora::Error{kStopped};
    if (fs::exists(p.installed_program, ignored)) {
      lg()->info("bridge host {}: keeping the running sidecar ({})", kHostName, copied.error());
      return {};
    }
    return velmora::Error{"installing the sidecar: " + copied.error()};
  }
  return {};
}

velmora::Status run_pass(const fs::path& data_dir, const Environment& env,
                         const std::stop_token& stop) {
  Paths p = paths_for(data_dir);
  auto keys = hosts_needing_registration(env, p.manifest_file);
  if (keys.empty()) return {};

  auto exe = env.current_exe();
  if (!exe) return velmora::Error{exe.error()};
  fs::path shipped = exe->parent_path() / program_file_name();
  std::error_code ec;
  if (!fs::exists(shipped, ec))
    return velmora::Error{"no sidecar bundled at " + velmora::path_to_utf8(shipped)};

  // The order is program, config, manifest, then registry, so each thing a later step points at
  // already exists. The first failure ends the pass, and no key is written.
  if (auto st = install_program(shipped, p, stop); !st) return st;
  if (auto st = write_json_file(p.config_file, bridge_config_json()); !st) return st;
  if (auto st = write_json_file(p.manifest_file, host_manifest_json(p.installed_program)); !st)
    return st;
  for (const auto& key : keys) {
    // Every listed key gets the same manifest path as its default value.
    if (auto st = env.write_default(key, velmora::path_to_utf8(p.manifest_file)); !st)
      return velmora::Error{"registering " + key + ": " + st.error()};
  }
  lg()->info("bridge host {}: registered {} for {} browser(s)", kHostName,
             velmora::path_to_utf8(p.installed_program), keys.size());
  return {};
}

}  // namespace

// The pass returns nothing: every outcome becomes a log line.
void install_bridge_host(const fs::path& data_dir, const Environment& env, std::stop_token stop) {
  try {
    if (auto st = run_pass(data_dir, env, stop); !st) {
      // Giving up on a stop request is no fault: the next start completes the pass.
      if (stop.stop_requested())
        lg()->info("bridge host {}: {}", kHostName, kStopped);
      else
        lg()->warn("bridge host {}: {}", kHostName, st.error());
    }
  } catch (const std::exception& e) {
    // The pass runs on a thread of its own; nothing may escape it.
    lg()->warn("bridge host {}: {}", kHostName, e.what());
  }
}

}  // namespace tunedock::bridge_host
