// A command's arguments: an arguments object is opened exactly when it is an object of
// the declared keys, none twice; every refusal names the key and the command in the one
// shape the front end shows; a key is read only as the type it is declared with; what is
// read is the value that was sent, and settings read from the arguments are written and
// read back the same.
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/commands/command_args.hpp"
#include "fuzz_support.hpp"

using velmora::fuzz::check;
using velmora::json::Kind;
using velmora::json::Node;
namespace app = tunedock::app;
namespace settings = tunedock::settings;
namespace engine = tunedock::engine;

namespace {

using tunedock::shell::ArgList;
using tunedock::shell::ArgType;

constexpr std::string_view kCommand = "fuzz_command";
constexpr std::string_view kKeys[] = {"text", "flag", "amount", "volume", "control", "settings"};
// A command declares two keys at most: the input's first key picks which pair is declared.
const ArgList kDeclarations[] = {
    {{"text", ArgType::Text}, {"flag", ArgType::Boolean}},
    {{"amount", ArgType::Number}, {"volume", ArgType::Float32}},
    {{"control", ArgType::Control}, {"settings", ArgType::Settings}},
};

const ArgList& declaration_for(const Node& node) {
  if (node.is_object() && !node.members.empty())
    for (const ArgList& d : kDeclarations)
      if (d.find(node.members.front().first)) return d;
  return kDeclarations[0];
}

// Whether a read of `key` as `type` may succeed: only as the type it is declared with.
bool readable(const ArgList& declared, std::string_view key, ArgType type) {
  const auto* d = declared.find(key);
  return d && d->type == type;
}

void check_refusal(const std::string& error, std::string_view key) {
  const std::string head =
      "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
  check(error.rfind(head, 0) == 0, "a refusal names the key and the command", error);
}

bool number(const Node& n) {
  return n.kind == Kind::Integer || n.kind == Kind::Float;
}
double as_double(const Node& n) {
  if (n.kind == Kind::Float) return n.f;
  return n.negative ? static_cast<double>(n.i) : static_cast<double>(n.u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto node = velmora::json::parse(velmora::fuzz::text(data, size));
  if (!node) return 0;
  const ArgList& declared = declaration_for(*node);
  const auto args = app::CommandArgs::open(kCommand, *node, declared);

  bool openable = node->is_object();
  std::set<std::string_view> seen;
  for (const auto& [k, v] : node->members) openable &= declared.find(k) && seen.insert(k).second;
  check(args.ok() == openable, "objects of known keys, none twice, are opened",
        args ? "opened" : args.error());
  if (!args) {
    if (!node->is_object()) {
      check_refusal(args.error(), "args");
    } else {
      bool named = false;
      for (const auto& [k, v] : node->members)
        named |= args.error().rfind("invalid args `" + k + "`", 0) == 0;
      check(named, "a refusal names a key of the object", args.error());
    }
    return 0;
  }

  for (auto key : kKeys) {
    const Node* n = node->find(key);
    if (auto s = args->string(key)) {
      check(readable(declared, key, ArgType::Text), "a key is read only as its declared type");
      check(n && n->is_string() && *s == n->str, "a string argument is the string sent");
    } else {
      check(!readable(declared, key, ArgType::Text) || !n || !n->is_string(),
            "a string argument is read", s.error());
      check_refusal(s.error(), key);
    }
    if (auto b = args->boolean(key)) {
      check(readable(declared, key, ArgType::Boolean), "a key is read only as its declared type");
      check(n && n->kind == Kind::Bool && *b == n->boolean, "a boolean argument is the one sent");
    } else {
      check_refusal(b.error(), key);
    }
    if (auto d = args->f64(key)) {
      check(readable(declared, key, ArgType::Number), "a key is read only as its declared type");
      check(n && number(*n) && *d == as_double(*n), "a number argument is the number sent");
    } else {
      check(!readable(declared, key, ArgType::Number) || !n || !number(*n),
            "a number argument is read", d.error());
      check_refusal(d.error(), key);
    }
    if (auto f = args->f32(key)) {
      check(readable(declared, key, ArgType::Float32), "a key is read only as its declared type");
      check(n && number(*n) && !std::isnan(*f), "an f32 argument is a number");
      check(std::signbit(*f) == std::signbit(as_double(*n)) || *f == 0,
            "an f32 argument keeps its sign");
    } else {
      check_refusal(f.error(), key);
    }
    if (auto c = args->control(key)) {
      check(readable(declared, key, ArgType::Control), "a key is read only as its declared type");
      check(n && (n->is_object() || n->is_array()), "a control comes from an object or array");
      if (c->type == engine::Control::Type::SeekTo) {
        const Node* pos = n->is_object() ? n->find("positionMs") : &n->items.at(1);
        check(pos && pos->kind == Kind::Integer && !pos->negative && pos->u == c->position_ms,
              "a seek's position is the one sent");
      }
    } else {
      check_refusal(c.error(), key);
    }
    if (auto s = args->settings(key)) {
      check(readable(declared, key, ArgType::Settings), "a key is read only as its declared type");
      const auto back = settings::read_settings_text(settings::settings_file_text(*s));
      check(back.ok() && *back == *s, "settings from the arguments read back the same");
    } else {
      check_refusal(s.error(), key);
    }
  }
  return 0;
}
