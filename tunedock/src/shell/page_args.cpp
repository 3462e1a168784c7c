/*
 * open checks the arguments object once as a whole. Each typed reader then goes through get, which
 * first requires the declaration to give the key that reader's type, and then checks the JSON
 * kind. Every failure is turned into the "invalid args" text by refuse.
 */
#include "shell/page_args.hpp"

#include <fmt/format.h>

#include <limits>

namespace tunedock::shell {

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

// An integer node holds its value in i when negative and in u otherwise. For example, -3 reads i
// and gives -3.0.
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

// The result keeps a pointer to args, so the node must outlive it. Each key is compared with all
// earlier ones, so the first failing key in order is named; for example, {"a": 1, "a": 2} is
// refused at the second "a". A non-object is refused under the key "args".
Expected<PageArgs> PageArgs::open(std::string_view command, const Node& args,
                                  const ArgList& declared) {
  PageArgs a(command, args, declared);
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

Error PageArgs::refuse(std::string_view key, std::string_view why) const {
  return Error{invalid_args_text(key, command_, why)};
}

// A declared key that is absent is refused as missing, so every key a reader asks for is required.
Expected<const Node*> PageArgs::get(std::string_view key, ArgType type) const {
  // A reader that reads a key otherwise than its declaration says: every call shows it.
  if (const Arg* d = declared_.find(key); !d || d->type != type)
    return refuse(key, fmt::format("command {} declares no key {} of this type", command_, key));
  if (const Node* n = args_->find(key)) return n;
  return refuse(key, fmt::format("command {} missing required key {}", command_, key));
}

Expected<std::string> PageArgs::string(std::string_view key) const {
  auto n = get(key, ArgType::Text);
  if (!n) return Error{n.error()};
  if (!(*n)->is_string()) return refuse(key, invalid_type_text(**n, "a string"));
  return (*n)->str;
}

Expected<bool> PageArgs::boolean(std::string_view key) const {
  auto n = get(key, ArgType::Boolean);
  if (!n) return Error{n.error()};
  if ((*n)->kind != Kind::Bool) return refuse(key, invalid_type_text(**n, "a boolean"));
  return (*n)->boolean;
}

Expected<double> PageArgs::f64(std::string_view key) const {
  auto n = get(key, ArgType::Number);
  if (!n) return Error{n.error()};
  auto v = read_f64(**n);
  if (!v) return refuse(key, v.error());
  return *v;
}

Expected<float> PageArgs::f32(std::string_view key) const {
  auto n = get(key, ArgType::Float32);
  if (!n) return Error{n.error()};
  // Testing the kind first is what lets the next line dereference read_f64's result unchecked.
  if ((*n)->kind != Kind::Integer && (*n)->kind != Kind::Float)
    return refuse(key, invalid_type_text(**n, "f32"));
  double v = *read_f64(**n);
  // Beyond the float's range the nearest value is the infinity of that sign.
  constexpr double kMax = std::numeric_limits<float>::max();
  // For example, 1e39 exceeds the float maximum of about 3.4e38 and gives +infinity.
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

Expected<std::string> PageArgs::event_name(std::string_view key) const {
  auto n = get(key, ArgType::EventName);
  if (!n) return Error{n.error()};
  if (!(*n)->is_string() || (*n)->str.empty()) return refuse(key, "expected an event name");
  return (*n)->str;
}

Expected<std::int64_t> PageArgs::listener_number(std::string_view key) const {
  auto n = get(key, ArgType::ListenerNumber);
  if (!n) return Error{n.error()};
  // A JSON float, even 1.0, is refused here.
  if ((*n)->kind != Kind::Integer) return refuse(key, "expected a listener number");
  return (*n)->negative ? (*n)->i : static_cast<std::int64_t>((*n)->u);
}

}  // namespace tunedock::shell
