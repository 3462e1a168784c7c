// The hook procedure over sequences of events: which events are swallowed and what the
// engine receives, with fake modifier state and a real engine channel.

#include "keyhook/key_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "fakes/engine_fakes.hpp"

namespace tunedock::keyhook {
namespace {

using platform::HookVerdict;
using platform::INJECTED_KEY_MARKER;

// Short names keep the case table readable: P is a passed event, S a swallowed one.
constexpr HookVerdict P = HookVerdict::Pass;
constexpr HookVerdict S = HookVerdict::Swallow;
// Codes the table feeds to the hook. STOP and LETTER_A stand for keys the hook must leave alone,
// and the modifier codes are what the fake keyboard reports as held.
constexpr std::uint32_t NEXT = 0xB0, PREV = 0xB1, STOP = 0xB2, PLAY = 0xB3, MUTE = 0xAD,
                        VDOWN = 0xAE, VUP = 0xAF, CTRL = 0x11, SHIFT = 0x10, LWIN = 0x5B,
                        RWIN = 0x5C, ALT = 0x12, LETTER_A = 0x41;

using fakes::FakeKeyboard;

// Renders a received message as the same short text a Step's `sent` holds, so expectations compare
// as plain strings; a Key gets its track and direction, a VolumeKey its kind, and any other
// message becomes "other", which no step expects and so fails the comparison.
std::string describe(const engine::EngineMessage& m) {
  if (auto* k = std::get_if<engine::msg::Key>(&m))
    return std::string("Key ") + (k->key == engine::TrackKey::Next ? "Next" : "Prev") +
           (k->up ? " up" : " down");
  if (auto* v = std::get_if<engine::msg::VolumeKey>(&m))
    return std::string("VolumeKey ") + (v->key == engine::VolumeKeyKind::Up     ? "Up"
                                        : v->key == engine::VolumeKeyKind::Down ? "Down"
                                                                                : "Mute");
  if (std::holds_alternative<engine::msg::PlayPauseKey>(m)) return "PlayPause";
  return "other";
}

// One entry of a scripted sequence: an Event is fed to the hook and checked, while Modifier, Flags
// and StopEngine only change the surroundings before the next event and expect nothing.
struct Step {
  enum Op { Event, Modifier, Flags, StopEngine } op = Event;
  std::uint32_t vk = 0;
  bool down = false;
  // For events, the extra word of the key event; INJECTED_KEY_MARKER here marks the event as
  // injected.
  std::uintptr_t extra = 0;
  HookVerdict expect = P;
  std::string sent;  // what the engine receives for this step ("" for nothing)
};

Step dn(std::uint32_t vk, HookVerdict v, std::string sent = "") {
  return {Step::Event, vk, true, 0, v, std::move(sent)};
}
Step up(std::uint32_t vk, HookVerdict v, std::string sent = "") {
  return {Step::Event, vk, false, 0, v, std::move(sent)};
}
// Injected events always expect Pass and nothing sent, whatever press is under way.
Step injected(std::uint32_t vk, bool down) {
  return {Step::Event, vk, down, INJECTED_KEY_MARKER, P, ""};
}
// hold and release touch only the fake keyboard's held set, which is the modifier state the hook
// reads.
Step hold(std::uint32_t vk) {
  return {Step::Modifier, vk, true, 0, P, ""};
}
Step release(std::uint32_t vk) {
  return {Step::Modifier, vk, false, 0, P, ""};
}
// `down` carries `enabled`, `extra` carries `app_volume_keys`.
Step flags(bool enabled, bool app_volume) {
  return {Step::Flags, 0, enabled, app_volume, P, ""};
}
// Closing the receiving end is how a case makes the engine gone.
Step stop_engine() {
  return {Step::StopEngine, 0, false, 0, P, ""};
}

// A named sequence and the flag values it starts with.
struct Case {
  const char* name;
  bool enabled;
  bool app_volume;
  std::vector<Step> steps;
};

// Each case runs on a fresh keyboard, hook and channel, so no press carries across cases. In the
// Ctrl case, the Next press begun with Ctrl held passes, and so do its repeat and key-up after
// Ctrl is released; only the press started after that is swallowed and sent.
const std::vector<Case> kCases = {
    {"tap of Next is taken over",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), up(NEXT, S, "Key Next up")}},
    {"held Next sends every repeat and one up",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), dn(NEXT, S, "Key Next down"), dn(NEXT, S, "Key Next down"),
      up(NEXT, S, "Key Next up")}},
    {"Previous is its own key",
     true,
     false,
     {dn(PREV, S, "Key Prev down"), up(PREV, S, "Key Prev up")}},
    {"Ctrl held: the whole press passes, even after Ctrl is let go",
     true,
     false,
     {hold(CTRL), dn(NEXT, P), release(CTRL), dn(NEXT, P), up(NEXT, P),
      dn(NEXT, S, "Key Next down"), up(NEXT, S, "Key Next up")}},
    {"each modifier keeps the press away",
     true,
     true,
     {hold(SHIFT), dn(PLAY, P), up(PLAY, P), release(SHIFT), hold(ALT), dn(VUP, P), up(VUP, P),
      release(ALT), hold(LWIN), dn(PREV, P), up(PREV, P), release(LWIN), hold(RWIN), dn(MUTE, P),
      up(MUTE, P)}},
    {"a modifier pressed mid-press changes nothing",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), hold(CTRL), dn(NEXT, S, "Key Next down"),
      up(NEXT, S, "Key Next up")}},
    {"flags off: everything passes",
     false,
     false,
     {dn(NEXT, P), up(NEXT, P), dn(PLAY, P), up(PLAY, P), dn(VUP, P), up(VUP, P)}},
    {"enabled switched off mid-press keeps the press; the next press passes",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), flags(false, false), dn(NEXT, S, "Key Next down"),
      up(NEXT, S, "Key Next up"), dn(NEXT, P), up(NEXT, P)}},
    {"enabled switched on mid-press leaves the press with the system",
     false,
     false,
     {dn(NEXT, P), flags(true, false), dn(NEXT, P), up(NEXT, P), dn(NEXT, S, "Key Next down")}},
    {"volume keys follow their own flag",
     true,
     false,
     {dn(VUP, P), up(VUP, P), dn(VDOWN, P), up(VDOWN, P), dn(MUTE, P), up(MUTE, P)}},
    {"held Volume Up sends every repeat, key-up silent",
     true,
     true,
     {dn(VUP, S, "VolumeKey Up"), dn(VUP, S, "VolumeKey Up"), up(VUP, S),
      dn(VDOWN, S, "VolumeKey Down"), up(VDOWN, S)}},
    {"held Mute acts once per press",
     true,
     true,
     {dn(MUTE, S, "VolumeKey Mute"), dn(MUTE, S), dn(MUTE, S), up(MUTE, S),
      dn(MUTE, S, "VolumeKey Mute"), up(MUTE, S)}},
    {"held play/pause sends once",
     true,
     false,
     {dn(PLAY, S, "PlayPause"), dn(PLAY, S), dn(PLAY, S), up(PLAY, S), dn(PLAY, S, "PlayPause")}},
    {"marked keys pass, even inside a taken-over press, and leave the latch alone",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), injected(NEXT, true), injected(NEXT, false),
      dn(NEXT, S, "Key Next down"), up(NEXT, S, "Key Next up"), injected(PLAY, true),
      injected(PLAY, false), dn(PLAY, S, "PlayPause")}},
    {"keys outside the six always pass",
     true,
     true,
     {dn(STOP, P), up(STOP, P), dn(LETTER_A, P), up(LETTER_A, P), dn(CTRL, P), up(CTRL, P)}},
    {"key-up without a seen key-down follows the last press (none: pass)",
     true,
     false,
     {up(NEXT, P), dn(NEXT, S, "Key Next down"), up(NEXT, S, "Key Next up"),
      up(NEXT, S, "Key Next up")}},
    {"engine gone: a new press goes to the system",
     true,
     true,
     {stop_engine(), dn(NEXT, P), up(NEXT, P), dn(PLAY, P), up(PLAY, P), dn(VUP, P), up(VUP, P)}},
    {"engine gone mid-press: the press stays swallowed to its key-up",
     true,
     false,
     {dn(NEXT, S, "Key Next down"), stop_engine(), dn(NEXT, S), up(NEXT, S), dn(NEXT, P),
      up(NEXT, P)}},
};

// Lets gtest print a case by its name rather than as raw bytes when a check fails.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class KeyHookTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyHookTable, EventsAreSwallowedAndSentAsExpected) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.name);
  FakeKeyboard kb;
  // The flags are shared through a pointer, so a Flags step changes what the already linked hook
  // sees without a new link.
  auto flagset = std::make_shared<settings::HookFlags>();
  flagset->enabled = c.enabled;
  flagset->app_volume_keys = c.app_volume;
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  KeyHook hook(kb);
  ASSERT_TRUE(hook.set_link(HookLink{tx, flagset}));
  // Replaces the test's own sender with an empty one, so the test keeps only the receiving end.
  tx = engine::EngineSender();

  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Non-event steps continue the loop, skipping the verdict and receive checks, which is why
    // they expect nothing.
    switch (s.op) {
      case Step::Modifier:
        if (s.down)
          kb.held.insert(s.vk);
        else
          kb.held.erase(s.vk);
        continue;
      case Step::Flags:
        flagset->enabled = s.down;
        flagset->app_volume_keys = s.extra != 0;
        continue;
      case Step::StopEngine:
        rx.close();
        continue;
      case Step::Event:
        break;
    }
    // The extra word is passed as given, so only injected steps carry the marker.
    EXPECT_EQ(hook.on_key_event({s.vk, s.down, s.extra}), s.expect);
    std::vector<std::string> got;
    engine::EngineMessage m;
    // A deadline of now lets receive_until stop as soon as the queue is empty, so `got` holds
    // exactly the messages this one event produced.
    while (rx.receive_until(std::chrono::steady_clock::now(), m) == velmora::RecvStatus::Message)
      got.push_back(describe(m));
    std::vector<std::string> want;
    // An empty `sent` means the step must send nothing at all.
    if (!s.sent.empty()) want.push_back(s.sent);
    EXPECT_EQ(got, want);
  }
}

// Tests are named by index because the case names contain spaces, which gtest test names cannot
// hold.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyHookTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Before set_link there is neither engine nor flags, so every event passes; once linked, an
// enabled Next press is swallowed.
TEST(KeyHook, PassesEverythingUntilTheLinkIsSet) {
  FakeKeyboard kb;
  KeyHook hook(kb);
  EXPECT_EQ(hook.on_key_event({NEXT, true, 0}), P);
  EXPECT_EQ(hook.on_key_event({NEXT, false, 0}), P);

  auto flagset = std::make_shared<settings::HookFlags>();
  flagset->enabled = true;
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  ASSERT_TRUE(hook.set_link(HookLink{tx, flagset}));
  EXPECT_FALSE(hook.set_link(HookLink{tx, flagset})) << "the link is set once";
  EXPECT_EQ(hook.on_key_event({NEXT, true, 0}), S);
}

// The Key message's `at` must lie between the instants read just before and just after the event,
// so it is stamped while on_key_event runs.
TEST(KeyHook, KeyEventsCarryTheInstantTheyArrived) {
  FakeKeyboard kb;
  KeyHook hook(kb);
  auto flagset = std::make_shared<settings::HookFlags>();
  flagset->enabled = true;
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  hook.set_link(HookLink{tx, flagset});
  const auto before = std::chrono::steady_clock::now();
  hook.on_key_event({NEXT, true, 0});
  const auto after = std::chrono::steady_clock::now();
  engine::EngineMessage m;
  ASSERT_EQ(rx.receive_until(after, m), velmora::RecvStatus::Message);
  const auto& k = std::get<engine::msg::Key>(m);
  EXPECT_GE(k.at, before);
  EXPECT_LE(k.at, after);
}

// Modifiers are read only when they can change the outcome: not for a press whose flag is
// off, and not at all for repeats and key-ups.
TEST(KeyHook, ReadsModifiersOnlyAtAFirstKeyDownWithItsFlagOn) {
  FakeKeyboard kb;
  KeyHook hook(kb);
  auto flagset = std::make_shared<settings::HookFlags>();
  flagset->enabled = true;
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  hook.set_link(HookLink{tx, flagset});

  hook.on_key_event({VUP, true, 0});  // app volume flag off
  EXPECT_EQ(kb.reads, 0);
  hook.on_key_event({NEXT, true, 0});
  // Nothing was held, so the first press of Next reads every modifier before deciding.
  EXPECT_EQ(kb.reads, 5) << "all five modifiers checked";
  hook.on_key_event({NEXT, true, 0});
  hook.on_key_event({NEXT, false, 0});
  // The repeat and the key-up of that press read nothing, leaving the count at 5.
  EXPECT_EQ(kb.reads, 5);
  kb.held.insert(SHIFT);
  hook.on_key_event({PREV, true, 0});
  // The count goes from 5 to 6, so exactly one read happened for this press, which means Shift is
  // the first modifier checked.
  EXPECT_EQ(kb.reads, 6) << "the first modifier found down ends the test";
}

}  // namespace
}  // namespace tunedock::keyhook
