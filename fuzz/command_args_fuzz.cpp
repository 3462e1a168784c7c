// A command's arguments: an arguments object is opened exactly when it is an object of
// known keys, none twice; every refusal names the key and the command in the one shape
// the front end shows; what is read is the value that was sent, and settings read from
// the arguments are written and read back the same.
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

constexpr std::string_view kCommand = "fuzz_command";
constexpr std::string_view kKeys[] = {"text", "flag", "amount", "volume", "control", "settings"};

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
  const auto args = app::CommandArgs::open(
      kCommand, *node, {kKeys[0], kKeys[1], kKeys[2], kKeys[3], kKeys[4], kKeys[5]});

  bool openable = node->is_object();
  std::set<std::string_view> seen;
  for (const auto& [k, v] : node->members) {
    bool known = false;
    for (auto key : kKeys) known |= key == k;
    openable &= known && seen.insert(k).second;
  }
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
      check(n && n->is_string() && *s == n->str, "a string argument is the string sent");
    } else {
      check(!n || !n->is_string(), "a string argument is read", s.error());
      check_refusal(s.error(), key);
    }
    if (auto b = args->boolean(key)) {
      check(n && n->kind == Kind::Bool && *b == n->boolean, "a boolean argument is the one sent");
    } else {
      check_refusal(b.error(), key);
    }
    if (auto d = args->f64(key)) {
      check(n && number(*n) && *d == as_double(*n), "a number argument is the number sent");
    } else {
      check(!n || !number(*n), "a number argument is read", d.error());
      check_refusal(d.error(), key);
    }
    if (auto f = args->f32(key)) {
      check(n && number(*n) && !std::isnan(*f), "an f32 argument is a number");
      check(std::signbit(*f) == std::signbit(as_double(*n)) || *f == 0,
            "an f32 argument keeps its sign");
    } else {
      check_refusal(f.error(), key);
    }
    if (auto c = args->control(key)) {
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
      const auto back = settings::read_settings_text(settings::settings_file_text(*s));
      check(back.ok() && *back == *s, "settings from the arguments read back the same");
    } else {
      check_refusal(s.error(), key);
    }
  }
  return 0;
}
