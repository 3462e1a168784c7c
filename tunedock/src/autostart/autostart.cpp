#include "autostart/autostart.hpp"

#include "velmora/log.hpp"
#include "velmora/text.hpp"

namespace tunedock::autostart {

namespace {

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::autostart");
  return l;
}

void mention_machine_entry(const Environment& env) {
  if (!env.machine.read) return;
  auto v = env.machine.read(env.value_name);
  // The value is whatever anyone with rights to that key wrote: it must not forge log lines.
  if (v && v->has_value())
    lg()->info(
        "autostart: leaving the machine-wide Run entry \"{}\" alone; only the current user's entry "
        "is kept",
        velmora::escape_control((*v)->text));
}

}  // namespace

velmora::Expected<bool> is_enabled(const Environment& env) {
  auto v = env.user.read(env.value_name);
  if (!v) return velmora::Error{v.error()};
  return v->has_value();
}

velmora::Status enable_autostart(const Environment& env) {
  auto exe = env.current_exe();
  if (!exe) return velmora::Error{exe.error()};
  // Written quoted in one step: an unquoted path with spaces, left behind by a failed
  // second write, would let Windows start "C:\Program.exe" or the like instead.
  std::string quoted = "\"";
  quoted += exe->string();
  quoted += '"';
  if (auto st = env.user.write(env.value_name, quoted); !st) return st;
  mention_machine_entry(env);
  return {};
}

velmora::Status disable_autostart(const Environment& env) {
  return env.user.remove(env.value_name);
}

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
