// The commands that wait: engine requests with a bounded wait for their reply, and the
// audio calls. Each runs whole as a job on the blocking pool and answers from there.

#include <fmt/format.h>

#include "app/commands/answer_json.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/commands.hpp"

namespace tunedock::app::commands {

namespace {

constexpr const char* kNoAudio = "audio sessions are not available";

// Runs the body on the pool; whatever it throws still answers the call, once.
template <class Body>
void run_job(CommandEnv& env, Invocation inv, Body body, Lane lane = Lane::EngineWaits) {
  env.pool.post(
      [inv = std::move(inv), body = std::move(body)]() mutable {
        try {
          body(inv);
        } catch (const std::exception& e) {
          inv.respond(CommandAnswer::error(fmt::format("the command's job failed: {}", e.what())));
        }
      },
      lane);
}

// Runs a command that asks the engine on the pool. Its wait counts from the call, not
// from the start of its job: a job that starts when the wait has already run out (the
// pool busy with earlier calls) answers at once and asks nothing.
template <class Body>
void run_engine_job(CommandEnv& env, Invocation inv, Body body) {
  const Mixer::Clock::time_point deadline = env.app.now() + env.reply_timeout;
  run_job(env, std::move(inv),
          [body = std::move(body), deadline, now = env.app.now](Invocation& inv) mutable {
            if (now() >= deadline) return inv.respond(CommandAnswer::error(kNoReply));
            body(inv, deadline);
          });
}

// Waits for the engine's one reply. A closed channel (the engine dropped the request
// unanswered) ends the wait at once with the same text as the deadline.
template <class T>
velmora::Expected<T> wait_engine_reply(velmora::ReplyReceiver<T>& rx,
                                       Mixer::Clock::time_point deadline) {
  T value{};
  if (rx.receive_until(deadline, value) == velmora::RecvStatus::Message) return value;
  return velmora::Error{kNoReply};
}

// Sends the request built by `make` (given the reply's sending end) and waits for it
// until `deadline`, which travels with the request: the engine drops a request it takes
// after that instead of carrying it out late.
template <class T, class Make>
velmora::Expected<T> ask_engine(AppState& st, Mixer::Clock::time_point deadline, Make make) {
  auto [tx, rx] = velmora::oneshot<T>();
  engine::EngineMessage m = make(std::move(tx));
  engine::set_deadline(m, deadline);
  if (!st.send_to_engine(std::move(m))) return velmora::Error{kEngineStopped};
  return wait_engine_reply(rx, deadline);
}

// A control's wait: as any request's, except that a control the engine took before the
// wait ran out is being carried out, so its own result is the answer, however late. Only
// an engine stuck for far longer than any of its calls may take leaves it unanswered.
velmora::Expected<std::optional<std::string>> ask_engine_control(AppState& st,
                                                                 Mixer::Clock::time_point deadline,
                                                                 std::string app_id,
                                                                 engine::Control c) {
  auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
  engine::RequestClaim claim;
  engine::EngineMessage m{
      engine::msg::ControlRequest{std::move(app_id), c, std::move(tx), deadline, claim}};
  if (!st.send_to_engine(std::move(m))) return velmora::Error{kEngineStopped};
  std::optional<std::string> value;
  switch (rx.receive_until(deadline, value)) {
    case velmora::RecvStatus::Message:
      return value;
    case velmora::RecvStatus::Closed:
      return velmora::Error{kNoReply};
    case velmora::RecvStatus::Timeout:
      break;
  }
  if (claim.give_up()) return velmora::Error{kNoReply};
  if (rx.receive_until(deadline + kTakenControlWait, value) == velmora::RecvStatus::Message)
    return value;
  return velmora::Error{kNoReply};
}

}  // namespace

void get_sessions(CommandEnv& env, Invocation inv) {
  run_engine_job(env, std::move(inv), [st = env.app.state](Invocation& inv, auto t) {
    if (!open_args(inv)) return;
    if (!st) return inv.respond(CommandAnswer::error(kNotReady));
    auto r = ask_engine<std::vector<engine::MediaTarget>>(*st, t, [](auto tx) {
      return engine::EngineMessage{engine::msg::ListTargets{std::move(tx)}};
    });
    if (refused(inv, r)) return;
    inv.respond(CommandAnswer::value(
        list_answer(*r, [](const engine::MediaTarget& t) { return to_json(t); })));
  });
}

void get_now_playing(CommandEnv& env, Invocation inv) {
  run_engine_job(env, std::move(inv), [st = env.app.state](Invocation& inv, auto t) {
    if (!open_args(inv)) return;
    if (!st) return inv.respond(CommandAnswer::error(kNotReady));
    auto r = ask_engine<std::vector<engine::NowPlayingSession>>(*st, t, [](auto tx) {
      return engine::EngineMessage{engine::msg::ListSessions{std::move(tx)}};
    });
    if (refused(inv, r)) return;
    inv.respond(CommandAnswer::value(
        list_answer(*r, [](const engine::NowPlayingSession& s) { return to_json(s); })));
  });
}

void control(CommandEnv& env, Invocation inv) {
  run_engine_job(env, std::move(inv), [st = env.app.state](Invocation& inv, auto t) {
    auto a = open_args(inv);
    if (!a) return;
    auto app_id = a->string("appId");
    if (refused(inv, app_id)) return;
    auto c = a->control("control");
    if (refused(inv, c)) return;
    if (!st) return inv.respond(CommandAnswer::error(kNotReady));
    auto r = ask_engine_control(*st, t, std::move(*app_id), *c);
    if (refused(inv, r)) return;
    if (*r) return inv.respond(CommandAnswer::error(**r));
    inv.respond(CommandAnswer::value("null"));
  });
}

void get_media_art(CommandEnv& env, Invocation inv) {
  run_engine_job(env, std::move(inv), [st = env.app.state](Invocation& inv, auto t) {
    auto a = open_args(inv);
    if (!a) return;
    auto art_id = a->string("artId");
    if (refused(inv, art_id)) return;
    if (!st) return inv.respond(CommandAnswer::error(kNotReady));
    auto r = ask_engine<std::optional<std::string>>(*st, t, [&](auto tx) {
      return engine::EngineMessage{engine::msg::GetArt{*art_id, std::move(tx)}};
    });
    if (refused(inv, r)) return;
    inv.respond(CommandAnswer::value(answer_text(optional_json(*r))));
  });
}

void get_audio_apps(CommandEnv& env, Invocation inv) {
  run_job(
      env, std::move(inv),
      [audio = env.audio](Invocation& inv) {
        if (!open_args(inv)) return;
        if (!audio) return inv.respond(CommandAnswer::error(kNoAudio));
        auto r = audio->list_audio_sessions();
        if (refused(inv, r)) return;
        inv.respond(CommandAnswer::value(list_answer(*r, app_media::audio_app_json)));
      },
      Lane::Audio);
}

namespace {

// A setting of one audio application on the audio lane: its `id`, then the value that
// `read` takes from the arguments, both checked before the sessions are reached; `apply`
// gives the value to the sessions.
template <class Read, class Apply>
void run_audio_setter(CommandEnv& env, Invocation inv, Read read, Apply apply) {
  run_job(
      env, std::move(inv),
      [audio = env.audio, read, apply](Invocation& inv) {
        auto a = open_args(inv);
        if (!a) return;
        auto id = a->string("id");
        if (refused(inv, id)) return;
        auto value = read(*a);
        if (refused(inv, value)) return;
        if (!audio) return inv.respond(CommandAnswer::error(kNoAudio));
        if (auto st = apply(*audio, *id, *value); !st)
          return inv.respond(CommandAnswer::error(st.error()));
        inv.respond(CommandAnswer::value("null"));
      },
      Lane::Audio);
}

}  // namespace

void set_app_volume(CommandEnv& env, Invocation inv) {
  run_audio_setter(
      env, std::move(inv), [](const CommandArgs& a) { return a.f32("volume"); },
      [](AudioApps& audio, const std::string& id, float volume) {
        return audio.set_audio_volume(id, volume);
      });
}

void set_app_mute(CommandEnv& env, Invocation inv) {
  run_audio_setter(
      env, std::move(inv), [](const CommandArgs& a) { return a.boolean("muted"); },
      [](AudioApps& audio, const std::string& id, bool muted) {
        return audio.mute_audio_sessions(id, muted);
      });
}

}  // namespace tunedock::app::commands
