// The strict JSON reader against nlohmann's: both accept the same texts (apart from the
// reader's depth limit, the byte-order mark nlohmann skips and the NUL byte it takes for
// the end of the input), read them to the same value, and a value written out reads back
// the same. An error names a line and column inside the text.
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.hpp"
#include "velmora/json_reader.hpp"

using velmora::fuzz::check;
using Json = nlohmann::ordered_json;

namespace {

void check_position(std::string_view text, const std::string& error) {
  const auto at = error.rfind(" at line ");
  check(at != std::string::npos, "an error names its position", error);
  unsigned long line = 0, column = 0;
  check(std::sscanf(error.c_str() + at, " at line %lu column %lu", &line, &column) == 2,
        "the position reads \" at line L column C\"", error);
  std::size_t lines = 1, longest = 0, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  check(line >= 1 && line <= lines, "the error's line is in the text", error);
  check(column <= longest + 1, "the error's column is in the text", error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmora::fuzz::text(data, size);
  const auto ours = velmora::json::parse(text);
  if (!ours) {
    check_position(text, ours.error());
    // Nesting deeper than the reader takes is refused on purpose.
    if (ours.error().find("recursion limit") != std::string::npos) return 0;
  }
  // A NUL byte is never JSON (raw control characters are not allowed even in strings),
  // but nlohmann takes it for the end of the input.
  if (text.find('\0') != std::string_view::npos) {
    check(!ours, "a text with a NUL byte is refused");
    return 0;
  }
  // nlohmann skips a leading byte-order mark; the strict reader does not.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return 0;

  const Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  check(ours.ok() == !theirs.is_discarded(), "both readers accept the same texts",
        ours ? "nlohmann refused it" : ours.error());
  if (!ours) return 0;

  const Json value = velmora::json::to_json(*ours);
  check(value == theirs, "both readers read the same value", value.dump());

  // Every node has a description for the error texts.
  check(!velmora::json::describe(*ours).empty(), "a value is described");

  const std::string written = value.dump();
  const auto again = velmora::json::parse(written);
  check(again.ok(), "a written value reads back", written);
  check(velmora::json::to_json(*again) == value, "a written value reads back the same", written);
  return 0;
}
