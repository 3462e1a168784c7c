/*
 * Builds the simulated platform's two steering operations. "key" feeds a key event to the
 * simulated keyboard and replies with the hook's verdict. "desk" reads or replaces the simulated
 * desktop's sections. Each op checks its request first and replies with an error on any fault.
 * Both capture the platform by reference, so it must outlive the returned ops.
 */
#include "platform/sim/sim_platform.hpp"
#include "velmora/json_fields.hpp"

namespace tunedock::platform::sim {

using velmora::json::only_fields;

velmora::Expected<KeyEvent> read_key_request(const SteeringJson& request) {
  // Only id, op, vk and down are accepted. vk must be an integer from 1 to 254, so 0x41 passes
  // while 255 and 65.0 fail; down must be a boolean. The KeyEvent's third field is always 0.
  if (auto st = only_fields(request, {"id", "op", "vk", "down"}); !st)
    return velmora::Error{st.error()};
  const SteeringJson* vk = request.contains("vk") ? &request["vk"] : nullptr;
  if (!vk || !vk->is_number_integer() || vk->get<std::int64_t>() < 1 ||
      vk->get<std::int64_t>() > 254)
    return velmora::Error{"`vk` must be a virtual-key code from 1 to 254"};
  if (!request.contains("down") || !request["down"].is_boolean())
    return velmora::Error{"`down` must be true or false"};
  return KeyEvent{vk->get<std::uint32_t>(), request["down"].get<bool>(), 0};
}

std::vector<SteeringOp> steering_ops(SimPlatform& sim) {
  std::vector<SteeringOp> ops;
  ops.push_back({"key", [&sim](const SteeringJson& request, SteeringReply reply) {
                   auto ev = read_key_request(request);
                   if (!ev) return reply(velmora::Error{ev.error()});
                   // Answered once the hook has decided; its verdict tells whether the
                   // system got it.
                   sim.sim_keyboard().press(*ev, [reply = std::move(reply)](bool passed) {
                     reply(SteeringJson{{"passed", passed}});
                   });
                 }});
  ops.push_back({"desk", [&sim](const SteeringJson& request, SteeringReply reply) {
                   if (auto st = only_fields(request, {"id", "op", "set", "get"}); !st)
                     return reply(velmora::Error{st.error()});
                   const bool has_set = request.contains("set"), has_get = request.contains("get");
                   // Exactly one of `set` and `get` is allowed; giving both or neither is an
                   // error.
                   if (has_set == has_get)
                     return reply(velmora::Error{"give either `set` or `get`"});
                   if (has_get) {
                     // `get` must be literally true; "get": false is refused rather than read as
                     // no get.
                     if (request["get"] != true) return reply(velmora::Error{"`get` must be true"});
                     return reply(sim.desk().get());
                   }
                   // The whole `set` value goes to desk().set, whose error text is passed back. On
                   // success the reply is true.
                   if (auto st = sim.desk().set(request["set"]); !st)
                     return reply(velmora::Error{st.error()});
                   reply(SteeringJson(true));
                 }});
  return ops;
}

}  // namespace tunedock::platform::sim
