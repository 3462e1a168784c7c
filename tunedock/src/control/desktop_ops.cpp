/*
 * Turns `key` and `desk` control requests into calls on the simulated platform. A key request is
 * checked field by field into a KeyEvent and pressed on the simulated keyboard, whose callback
 * sends the reply later. A desk request either reads the desk's state or hands its `set` value to
 * the desk, answering at once.
 */
#include "control/desktop_ops.hpp"

namespace tunedock::control {

velmora::Expected<platform::KeyEvent> read_key_request(const Json& body) {
  if (auto st = only_fields(body, {"vk", "down"}); !st) return velmora::Error{st.error()};
  const Json* vk = body.contains("vk") ? &body["vk"] : nullptr;
  // The range is checked on the signed 64-bit value before narrowing to uint32, so -1 or 300 is
  // refused rather than wrapped.
  if (!vk || !vk->is_number_integer() || vk->get<std::int64_t>() < 1 ||
      vk->get<std::int64_t>() > 254)
    return velmora::Error{"`vk` must be a virtual-key code from 1 to 254"};
  if (!body.contains("down") || !body["down"].is_boolean())
    return velmora::Error{"`down` must be true or false"};
  return platform::KeyEvent{vk->get<std::uint32_t>(), body["down"].get<bool>(), 0};
}

void add_desktop_ops(ControlServer& server, platform::sim::SimPlatform& sim) {
  server.add_op("key", [&sim](const Request& req, Reply reply) {
    auto ev = read_key_request(req.body);
    if (!ev) return reply(velmora::Error{ev.error()});
    // Answered once the hook has decided; its verdict tells whether the system got it.
    sim.sim_keyboard().press(*ev, [reply = std::move(reply)](bool passed) {
      reply(Json{{"passed", passed}});
    });
  });

  server.add_op("desk", [&sim](const Request& req, Reply reply) {
    if (auto st = only_fields(req.body, {"set", "get"}); !st)
      return reply(velmora::Error{st.error()});
    const bool has_set = req.body.contains("set"), has_get = req.body.contains("get");
    // Equal flags catch both cases at once: neither key given, or both given.
    if (has_set == has_get) return reply(velmora::Error{"give either `set` or `get`"});
    if (has_get) {
      // Only the literal `true` passes, so `"get": false` is refused.
      if (req.body["get"] != true) return reply(velmora::Error{"`get` must be true"});
      return reply(sim.desk().get());
    }
    if (auto st = sim.desk().set(req.body["set"]); !st) return reply(velmora::Error{st.error()});
    // A successful set answers `true`; the desk's refusal text becomes the error.
    reply(Json(true));
  });
}

}  // namespace tunedock::control
