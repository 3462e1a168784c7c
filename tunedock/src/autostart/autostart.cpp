#include "autostart/autostart.hpp"

#include "app/identity.hpp"
#include "velmora/log.hpp"

namespace tunedock::autostart {

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::autostart");
  return l;
}

void mention_machine_entry(const Environment& env) {
  if (!env.machine.read) return;
  auto v = env.machine.read(kProductName);
  if (v && v->has_value())
    lg()->info("autostart: leaving the machine-wide Run entry \"{}\" alone; only the current user's entry is kept",
               (*v)->text);
}

}  // namespace

velmora::Expected<bool> is_enabled(const Environment& env) {
  auto v = env.user.read(kProductName);
  if (!v) return velmora::Error{v.error()};
  return v->has_value();
}

velmora::Status enable_autostart(const Environment& env) {
  auto exe = env.current_exe();
  if (!exe) return velmora::Error{exe.error()};
  // The shell's own registration: the path and an empty argument list.
  if (auto st = env.user.write(kProductName, exe->string() + " "); !st) return st;

  const std::string quoted = "\"" + exe->string() + "\"";
  auto current = env.user.read(kProductName);
  if (current && current->has_value()) {
    const auto& v = **current;
    if (v.type != RunValue::Type::Other && v.valid_text) {
      if (auto st = env.user.write(kProductName, quoted); !st)
        return velmora::Error{"quoting the Run entry: " + st.error()};
    }
  }
  mention_machine_entry(env);
  return {};
}

velmora::Status disable_autostart(const Environment& env) { return env.user.remove(kProductName); }

void refresh_autostart(const Environment& env) {
  auto on = is_enabled(env);
  if (!on) {
    lg()->warn("autostart: {}", on.error());
    return;
  }
  if (!*on) return;
  if (auto st = enable_autostart(env); !st) lg()->warn("autostart: {}", st.error());
}

}  // namespace tunedock::autostart
