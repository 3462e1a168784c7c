#pragma once
// Bounded waits on the platform. The system gives no promise that a media application
// answers at all; an operation that has not completed within its limit counts as failed,
// so one stuck application cannot stop the engine from serving the next message.

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_clock.hpp"
#include "platform/media_sessions.hpp"
#include "velmora/expected.hpp"

namespace tunedock::engine {

// How long the engine waits for one media-session operation.
inline constexpr std::chrono::milliseconds kPlatformCallLimit{2000};
// How long the engine waits, at its start, for the media session manager.
inline constexpr std::chrono::milliseconds kSessionManagerLimit{5000};

// The error text of an operation on `what` that did not complete within `limit`.
inline std::string no_answer_text(std::string_view what, std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return fmt::format("{} didn't answer within {} s", what, ms / 1000);
  return fmt::format("{} didn't answer within {} ms", what, ms);
}

// The operation's value, its platform error text, or the no-answer text; the wait goes
// by `clock`.
template <class T>
velmora::Expected<T> await_platform(EngineClock& clock, const platform::Pending<T>& op,
                                    std::chrono::milliseconds limit, std::string_view what) {
  std::optional<typename platform::Pending<T>::Result> r;
  clock.wait_for(
      [&](std::chrono::milliseconds within) {
        r = op.wait_for(within);
        return r.has_value();
      },
      limit);
  if (!r) return velmora::make_error(no_answer_text(what, limit));
  if (r->index() == 1) return velmora::make_error(std::get<1>(*r).text());
  return std::get<0>(std::move(*r));
}

}  // namespace tunedock::engine
