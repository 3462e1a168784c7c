/*
 * Decodes the program's own argument kinds, a media control and a settings object, on top of the
 * page's generic argument reader. decode_control accepts a tagged object or a [type, value] array
 * and matches the type name against a fixed table. It reads a second value only for the two
 * variants that carry one. CommandArgs wraps PageArgs: control and settings fetch the node by key
 * and kind, then hand any decoding error to refuse along with that key.
 */
#include "app/commands/command_args.hpp"

#include <fmt/format.h>

#include <array>

namespace tunedock::app {

using shell::read_f64;
using velmora::Error;
using velmora::Expected;
using velmora::json::Kind;
using velmora::json::Node;

namespace {

struct Variant {
  std::string_view name;
  engine::Control::Type type;
};

// In declaration order; the unknown-variant text lists them in it.
constexpr std::array<Variant, 9> kVariants{{
    {"playPause", engine::Control::Type::PlayPause},
    {"next", engine::Control::Type::Next},
    {"previous", engine::Control::Type::Previous},
    {"back", engine::Control::Type::Back},
    {"forward", engine::Control::Type::Forward},
    {"seekTo", engine::Control::Type::SeekTo},
    {"setRate", engine::Control::Type::SetRate},
    {"focus", engine::Control::Type::Focus},
    {"select", engine::Control::Type::Select},
}};

// Builds text like "one of `playPause`, `next`, ...", with a comma before every entry except the
// first.
std::string variant_list() {
  std::string out = "one of ";
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", kVariants[i].name);
  }
  return out;
}

Expected<std::uint64_t> read_position(const Node& n) {
  // Only a non-negative integer passes: -5 is refused as an invalid value, and 2.5 or a string as
  // an invalid type.
  if (n.kind == Kind::Integer) {
    if (n.negative)
      return Error{fmt::format("invalid value: {}, expected u64", velmora::json::describe(n))};
    return n.u;
  }
  return Error{invalid_type_text(n, "u64")};
}

}  // namespace

Expected<engine::Control> decode_control(const Node& v) {
  if (!v.is_object() && !v.is_array())
    return Error{invalid_type_text(v, "internally tagged enum Control")};

  // For an array, the type is the first element, so an empty array has no type and gets the
  // missing-field error.
  const Node* type = v.is_object() ? v.find("type") : (v.items.empty() ? nullptr : &v.items[0]);
  if (!type) return Error{"missing field `type`"};
  if (!type->is_string()) return Error{invalid_type_text(*type, "variant identifier")};

  const Variant* found = nullptr;
  for (const auto& var : kVariants)
    if (var.name == type->str) found = &var;
  if (!found)
    return Error{fmt::format("unknown variant `{}`, expected {}", type->str, variant_list())};

  engine::Control c;
  c.type = found->type;
  // Seven of the nine variants carry no value and are returned with only the type set.
  if (c.type != engine::Control::Type::SeekTo && c.type != engine::Control::Type::SetRate) return c;

  const bool seek = c.type == engine::Control::Type::SeekTo;
  const char* key = seek ? "positionMs" : "rate";
  const Node* value = nullptr;
  if (v.is_object()) {
    value = v.find(key);
    if (!value) return Error{fmt::format("missing field `{}`", key)};
  } else {
    // An array holding only the type, such as ["seekTo"], is refused here.
    if (v.items.size() < 2)
      return Error{
          fmt::format("invalid length 0, expected struct variant Control::{} with 1 element",
                      seek ? "SeekTo" : "SetRate")};
    value = &v.items[1];
  }
  if (seek) {
    auto pos = read_position(*value);
    if (!pos) return Error{pos.error()};
    c.position_ms = *pos;
  } else {
    auto rate = read_f64(*value);
    if (!rate) return Error{rate.error()};
    c.rate = *rate;
  }
  return c;
}

Expected<CommandArgs> CommandArgs::open(std::string_view command, const Node& args,
                                        const shell::ArgList& declared) {
  auto a = PageArgs::open(command, args, declared);
  if (!a) return Error{a.error()};
  return CommandArgs(std::move(*a));
}

Expected<engine::Control> CommandArgs::control(std::string_view key) const {
  auto n = get(key, shell::ArgType::Control);
  if (!n) return Error{n.error()};
  auto c = decode_control(**n);
  // A decoding error goes to refuse together with the key, so the message names the argument.
  if (!c) return refuse(key, c.error());
  return *c;
}

Expected<settings::Settings> CommandArgs::settings(std::string_view key) const {
  auto n = get(key, shell::ArgType::Settings);
  if (!n) return Error{n.error()};
  auto s = settings::read_settings(**n);
  if (!s) return refuse(key, s.error());
  return *s;
}

}  // namespace tunedock::app
