#include "app/commands/command_args.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

namespace tunedock::app {

using velmora::Error;
using velmora::Expected;
using velmora::json::Kind;
using velmora::json::Node;

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::string invalid_type_text(const Node& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", velmora::json::describe(found), expected);
}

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

std::string variant_list() {
  std::string out = "one of ";
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", kVariants[i].name);
  }
  return out;
}

Expected<std::uint64_t> read_position(const Node& n) {
  if (n.kind == Kind::Integer) {
    if (n.negative)
      return Error{fmt::format("invalid value: {}, expected u64", velmora::json::describe(n))};
    return n.u;
  }
  return Error{invalid_type_text(n, "u64")};
}

Expected<double> read_f64(const Node& n) {
  switch (n.kind) {
    case Kind::Integer:
      return n.negative ? static_cast<double>(n.i) : static_cast<double>(n.u);
    case Kind::Float:
      return n.f;
    default:
      return Error{invalid_type_text(n, "f64")};
  }
}

}  // namespace

Expected<engine::Control> decode_control(const Node& v) {
  if (!v.is_object() && !v.is_array())
    return Error{invalid_type_text(v, "internally tagged enum Control")};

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
  if (c.type != engine::Control::Type::SeekTo && c.type != engine::Control::Type::SetRate) return c;

  const bool seek = c.type == engine::Control::Type::SeekTo;
  const char* key = seek ? "positionMs" : "rate";
  const Node* value = nullptr;
  if (v.is_object()) {
    value = v.find(key);
    if (!value) return Error{fmt::format("missing field `{}`", key)};
  } else {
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
  CommandArgs a(command, args, declared);
  if (!args.is_object()) return a.refuse("args", invalid_type_text(args, "a map of arguments"));
  for (std::size_t i = 0; i < args.members.size(); ++i) {
    const auto& key = args.members[i].first;
    if (!declared.find(key))
      return a.refuse(key, fmt::format("command {} has no key {}", command, key));
    for (std::size_t j = 0; j < i; ++j)
      if (args.members[j].first == key)
        return a.refuse(key, fmt::format("command {} got key {} twice", command, key));
  }
  return a;
}

Error CommandArgs::refuse(std::string_view key, std::string_view why) const {
  return Error{invalid_args_text(key, command_, why)};
}

Expected<const Node*> CommandArgs::get(std::string_view key, shell::ArgType type) const {
  // A handler that reads a key otherwise than its declaration says: every call shows it.
  if (const shell::Arg* d = declared_.find(key); !d || d->type != type)
    return refuse(key, fmt::format("command {} declares no key {} of this type", command_, key));
  if (const Node* n = args_->find(key)) return n;
  return refuse(key, fmt::format("command {} missing required key {}", command_, key));
}

Expected<std::string> CommandArgs::string(std::string_view key) const {
  auto n = get(key, shell::ArgType::Text);
  if (!n) return Error{n.error()};
  if (!(*n)->is_string()) return refuse(key, invalid_type_text(**n, "a string"));
  return (*n)->str;
}

Expected<bool> CommandArgs::boolean(std::string_view key) const {
  auto n = get(key, shell::ArgType::Boolean);
  if (!n) return Error{n.error()};
  if ((*n)->kind != Kind::Bool) return refuse(key, invalid_type_text(**n, "a boolean"));
  return (*n)->boolean;
}

Expected<double> CommandArgs::f64(std::string_view key) const {
  auto n = get(key, shell::ArgType::Number);
  if (!n) return Error{n.error()};
  auto v = read_f64(**n);
  if (!v) return refuse(key, v.error());
  return *v;
}

Expected<float> CommandArgs::f32(std::string_view key) const {
  auto n = get(key, shell::ArgType::Float32);
  if (!n) return Error{n.error()};
  if ((*n)->kind != Kind::Integer && (*n)->kind != Kind::Float)
    return refuse(key, invalid_type_text(**n, "f32"));
  double v = *read_f64(**n);
  // Beyond the float's range the nearest value is the infinity of that sign.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

Expected<engine::Control> CommandArgs::control(std::string_view key) const {
  auto n = get(key, shell::ArgType::Control);
  if (!n) return Error{n.error()};
  auto c = decode_control(**n);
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
