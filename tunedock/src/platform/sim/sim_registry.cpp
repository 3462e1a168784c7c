/*
 * Keeps a simulated registry as a list of keys, each with named values, loaded from the scenario
 * section "registry" and optionally mirrored to a JSON file in the data folder. Paths are "HKCU\…"
 * or "HKLM\…", and both key paths and value names are matched ignoring ASCII case. Each read or
 * write first checks the path's shape, then the scenario's `failing` entries, then looks the key
 * up. Writes edit a copy of the keys, save that copy to the file, and only then replace the list
 * in memory. The desktop records a write or delete after the lock is released.
 */
#include "platform/sim/sim_registry.hpp"

#include "platform/sim/demo_desktop.hpp"
#include "platform/sim/sim_fields.hpp"
#include "velmora/files.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/log.hpp"

namespace tunedock::platform::sim {

namespace {

// The system's texts for a key or value that is not there, and for a malformed path.
const std::string kNotFound = "The system cannot find the file specified. (os error 2)";
const std::string kBadPath = "The parameter is incorrect. (os error 87)";

// The key is appended unchanged, so CurrentUser with "Software\X" gives "HKCU\Software\X". Any
// root other than CurrentUser gives HKLM.
std::string full_path(RegistryRoot root, std::string_view key) {
  return std::string(root == RegistryRoot::CurrentUser ? "HKCU\\" : "HKLM\\") + std::string(key);
}

// "HKCU\\" or "HKLM\\", then names separated by single backslashes.
bool is_key_path(std::string_view p) {
  // The root is matched ignoring case, so "hkcu\A" passes. A string shorter than five characters
  // yields a shorter prefix, which matches neither root. "HKCU\A\\B" fails because of the doubled
  // separator.
  const std::string root = ascii_lower(p.substr(0, 5));
  if (root != "hkcu\\" && root != "hklm\\") return false;
  const std::string_view rest = p.substr(5);
  if (rest.empty() || rest.front() == '\\' || rest.back() == '\\') return false;
  return rest.find("\\\\") == std::string_view::npos;
}

// Compares ignoring ASCII case, the rule every key path and value name in this file is matched by.
bool same(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

// Whether `key` is `base` or lies below it.
bool within(std::string_view key, std::string_view base) {
  // "HKCU\A\B" lies within "hkcu\a", but "HKCU\AB" does not, because the character after the base
  // must be a backslash.
  if (key.size() < base.size() || !same(key.substr(0, base.size()), base)) return false;
  return key.size() == base.size() || key[base.size()] == '\\';
}

// A bare string is a plain string value. Only "string" and "expandString" objects may carry `text`
// and `valid`. Any other non-empty type may carry `data` alone; `data` is not required.
velmora::Status check_value(const Json& v) {
  if (v.is_string()) return {};
  if (!v.is_object()) return velmora::Error{"a value is a string or an object with `type`"};
  if (auto st = only_fields(v, {"type", "text", "valid", "data"}); !st) return st;
  if (!v.contains("type") || !v["type"].is_string())
    return velmora::Error{"`type` must be \"string\", \"expandString\" or another type's name"};
  const std::string type = v["type"].get<std::string>();
  const bool textual = type == "string" || type == "expandString";
  if (textual) {
    if (v.contains("data")) return velmora::Error{"a " + type + " value holds `text`, not `data`"};
    if (v.contains("text") && !v["text"].is_string())
      return velmora::Error{"`text` must be a string"};
    if (v.contains("valid") && !v["valid"].is_boolean())
      return velmora::Error{"`valid` must be true or false"};
  } else if (type.empty() || v.contains("text") || v.contains("valid")) {
    return velmora::Error{"a value of type `" + type + "` holds `data` only"};
  }
  return {};
}

velmora::Status check_keys(const Json& keys) {
  if (!keys.is_object()) return velmora::Error{"`keys` must be an object of key paths"};
  for (const auto& [path, values] : keys.items()) {
    if (!is_key_path(path))
      return velmora::Error{"`keys`: `" + path +
                            "` is not a key path (\"HKCU\\\\…\" or \"HKLM\\\\…\")"};
    if (!values.is_object())
      return velmora::Error{"`keys` `" + path + "`: expected an object of values"};
    // Value names only need to differ exactly to be separate JSON members, so names that differ
    // only in case are caught here.
    std::vector<std::string> seen;
    for (const auto& [name, v] : values.items()) {
      for (const auto& s : seen)
        if (same(s, name))
          return velmora::Error{"`keys` `" + path + "`: value `" + name + "` is listed twice"};
      seen.push_back(name);
      if (auto st = check_value(v); !st)
        return velmora::Error{"`keys` `" + path + "` `" + name + "`: " + st.error()};
    }
  }
  // Key paths that differ only in case would be found as one key by `find`, so such pairs are
  // rejected as duplicates.
  for (auto a = keys.begin(); a != keys.end(); ++a)
    for (auto b = std::next(a); b != keys.end(); ++b)
      if (same(a.key(), b.key()))
        return velmora::Error{"`keys`: `" + b.key() + "` is listed twice"};
  return {};
}

}  // namespace

// The demo desktop's registry is the section's default.
SimRegistry::SimRegistry(SimDesktop& desk) : desk_(desk) {
  desk_.add_section(Section{"registry", [this](const Json& v) { return check_section(v); },
                            [this](const Json& v) { apply_section(v); },
                            [this] { return get_section(); }, demo::registry()});
}

// If the file exists, its keys replace those in memory and `failing_` is kept. If no file exists,
// the current keys are written to a new one. An error from `exists` counts as no file.
velmora::Status SimRegistry::persist_in(const std::filesystem::path& folder) {
  const auto file = folder / kRegistryFileName;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = velmora::read_file(file);
    if (!text) return velmora::Error{"cannot read " + file.string() + ": " + text.error()};
    auto node = velmora::json::parse(*text);
    if (!node) return velmora::Error{file.string() + " is not JSON: " + node.error()};
    const Json stored = velmora::json::to_json(*node);
    // The file must pass the same key checks as a scenario, because `read_value` relies on them,
    // for example on every object value having a string `type`.
    if (!stored.is_object() || !stored.contains("keys"))
      return velmora::Error{file.string() + " holds no `keys`"};
    if (auto st = check_keys(stored["keys"]); !st)
      return velmora::Error{file.string() + ": " + st.error()};
    std::lock_guard lk(mu_);
    keys_.clear();
    for (const auto& [path, values] : stored["keys"].items()) {
      Key k{path, {}};
      for (const auto& [name, v] : values.items()) k.values.push_back(Value{name, v});
      keys_.push_back(std::move(k));
    }
    file_ = file;
    return {};
  }
  std::lock_guard lk(mu_);
  const auto before = file_;
  file_ = file;
  // `mu_` is held, so no write can slip in between choosing the file and saving to it.
  auto st = save(keys_);
  if (!st) {
    // The system's registry needs no folder of ours: where the folder cannot be written
    // the program runs on as it would on Windows, with the keys in memory.
    file_ = before;
    velmora::log::target("tunedock_lib")
        ->warn("simulated desktop: registry kept in memory only: cannot write {}: {}",
               file.string(), st.error());
  }
  // A file that cannot be written is not an error here: the program runs with the keys in memory
  // only.
  return {};
}

// Called with `mu_` held. With no file chosen this succeeds without writing. Otherwise the file is
// written atomically as two-space-indented JSON under `keys`.
velmora::Status SimRegistry::save(const std::vector<Key>& keys) const {
  if (!file_) return {};
  Json out = Json::object();
  for (const auto& k : keys) {
    Json values = Json::object();
    for (const auto& v : k.values) values[v.name] = v.data;
    out[k.path] = std::move(values);
  }
  return velmora::write_file_atomic(*file_, Json{{"keys", std::move(out)}}.dump(2) + "\n");
}

// The first failing entry that is this key or one of its ancestors wins. It is rendered like the
// system's texts, for example "Access is denied. (os error 5)".
std::optional<std::string> SimRegistry::failure(const std::string& path) const {
  for (const auto& f : failing_)
    if (within(path, f.path))
      return f.error.message + " (os error " + std::to_string(f.error.code) + ")";
  return std::nullopt;
}

// The caller holds `mu_`. The pointer is valid only until `keys_` is next replaced or grown.
SimRegistry::Key* SimRegistry::find(const std::string& path) {
  for (auto& k : keys_)
    if (same(k.path, path)) return &k;
  return nullptr;
}

// This only checks that the key can be opened. It creates nothing, unlike `write_string`.
velmora::Status SimRegistry::open_read_write(RegistryRoot root, std::string_view key) {
  const std::string path = full_path(root, key);
  if (!is_key_path(path)) return velmora::Error{kBadPath};
  std::lock_guard lk(mu_);
  if (auto f = failure(path)) return velmora::Error{*f};
  if (!find(path)) return velmora::Error{kNotFound};
  return {};
}

velmora::Expected<RegistryText> SimRegistry::read_value(RegistryRoot root, std::string_view key,
                                                        std::string_view name) {
  const std::string path = full_path(root, key);
  if (!is_key_path(path)) return velmora::Error{kBadPath};
  std::lock_guard lk(mu_);
  if (auto f = failure(path)) return velmora::Error{*f};
  const Key* k = find(path);
  // A key that exists but lacks the named value also answers `kNotFound`.
  if (!k) return velmora::Error{kNotFound};
  for (const auto& v : k->values) {
    if (!same(v.name, name)) continue;
    RegistryText t;
    // A bare string always reads as a valid String value.
    if (v.data.is_string()) {
      t.type = RegistryText::Type::String;
      t.text = v.data.get<std::string>();
      t.valid_text = true;
      return t;
    }
    const std::string type = v.data["type"].get<std::string>();
    if (type != "string" && type != "expandString") return t;  // Other, no text
    t.type = type == "string" ? RegistryText::Type::String : RegistryText::Type::ExpandString;
    // `valid` defaults to true. When it is false the text stays empty.
    t.valid_text = v.data.value("valid", true);
    if (t.valid_text) t.text = v.data.value("text", "");
    return t;
  }
  return velmora::Error{kNotFound};
}

velmora::Status SimRegistry::write_string(RegistryRoot root, std::string_view key,
                                          std::string_view name, std::string_view text) {
  const std::string path = full_path(root, key);
  if (!is_key_path(path)) return velmora::Error{kBadPath};
  {
    std::lock_guard lk(mu_);
    if (auto f = failure(path)) return velmora::Error{*f};
    std::vector<Key> next = keys_;
    // Missing keys are created on the way down, parents first.
    for (std::size_t at = path.find('\\', 5);; at = path.find('\\', at + 1)) {
      const std::string part = path.substr(0, at);
      bool have = false;
      for (const auto& k : next) have = have || same(k.path, part);
      if (!have) next.push_back(Key{part, {}});
      if (at == std::string::npos) break;
    }
    for (auto& k : next) {
      if (!same(k.path, path)) continue;
      bool replaced = false;
      for (auto& v : k.values)
        if (same(v.name, name)) {
          // The value becomes a bare string, so a value that was stored as an expandString or
          // another type reads back as String afterwards.
          v.data = std::string(text);
          replaced = true;
        }
      // A new value keeps the case of the name given to this call.
      if (!replaced) k.values.push_back(Value{std::string(name), std::string(text)});
    }
    // A change the file does not hold would be lost at the next start: it does not count.
    if (auto st = save(next); !st) return st;
    keys_ = std::move(next);
  }
  // The recorded key includes the root prefix, for example "HKCU\Software\X".
  desk_.record_call("registry_write", Json{{"key", path}, {"name", name}, {"text", text}});
  return {};
}

velmora::Status SimRegistry::delete_value(RegistryRoot root, std::string_view key,
                                          std::string_view name) {
  const std::string path = full_path(root, key);
  if (!is_key_path(path)) return velmora::Error{kBadPath};
  {
    std::lock_guard lk(mu_);
    if (auto f = failure(path)) return velmora::Error{*f};
    std::vector<Key> next = keys_;
    bool removed = false;
    // Only the value is removed. The key stays, even when it is left with no values.
    for (auto& k : next)
      if (same(k.path, path))
        std::erase_if(k.values, [&](const Value& v) {
          const bool hit = same(v.name, name);
          removed = removed || hit;
          return hit;
        });
    if (!removed) return {};  // nothing there: nothing changes, nothing to record
    if (auto st = save(next); !st) return st;
    keys_ = std::move(next);
  }
  // Recorded only when a value was actually removed and the file, if any, took the change.
  desk_.record_call("registry_delete", Json{{"key", path}, {"name", name}});
  return {};
}

velmora::Status SimRegistry::check_section(const Json& v) const {
  // Both fields are optional. A section with neither leaves an empty registry with no failures.
  if (!v.is_object()) return velmora::Error{"expected an object with `keys` and `failing`"};
  if (auto st = only_fields(v, {"keys", "failing"}); !st) return st;
  if (v.contains("keys"))
    if (auto st = check_keys(v["keys"]); !st) return st;
  if (v.contains("failing")) {
    if (!v["failing"].is_object())
      return velmora::Error{"`failing` must be an object of key paths"};
    for (const auto& [path, e] : v["failing"].items()) {
      if (!is_key_path(path)) return velmora::Error{"`failing`: `" + path + "` is not a key path"};
      if (auto st = check_error_record(e); !st)
        return velmora::Error{"`failing` `" + path + "`: " + st.error()};
    }
  }
  return {};
}

// The section replaces both the keys and the failures as a whole. It was already checked, so the
// values are taken as they stand.
void SimRegistry::apply_section(const Json& v) {
  std::vector<Key> keys;
  const Json listed = v.value("keys", Json::object());
  for (const auto& [path, values] : listed.items()) {
    Key k{path, {}};
    for (const auto& [name, value] : values.items()) k.values.push_back(Value{name, value});
    keys.push_back(std::move(k));
  }
  std::vector<Failing> failing;
  const Json failing_json = v.value("failing", Json::object());
  for (const auto& [path, e] : failing_json.items())
    failing.push_back(Failing{path, read_error_record(e)});
  std::lock_guard lk(mu_);
  // `save` fails only when a file is set, so `file_` holds one here. The keys in memory still take
  // the section's content, and the file keeps the old keys.
  if (auto st = save(keys); !st)
    velmora::log::target("tunedock_lib::platform::sim")
        ->error("the simulated registry's keys are not kept in {}: {}", file_->string(),
                st.error());
  keys_ = std::move(keys);
  failing_ = std::move(failing);
}

// Values come back exactly as they were stored, so a registry read back here and loaded again
// gives the same keys. Failures come back as `code` and `message` records.
Json SimRegistry::get_section() const {
  std::lock_guard lk(mu_);
  Json keys = Json::object(), failing = Json::object();
  for (const auto& k : keys_) {
    Json values = Json::object();
    for (const auto& v : k.values) values[v.name] = v.data;
    keys[k.path] = std::move(values);
  }
  for (const auto& f : failing_)
    failing[f.path] = Json{{"code", f.error.code}, {"message", f.error.message}};
  return Json{{"keys", std::move(keys)}, {"failing", std::move(failing)}};
}

}  // namespace tunedock::platform::sim
