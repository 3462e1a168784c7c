#pragma once
// Broken input the bridge must survive, shared by the tests of the Linux build and those
// of the Windows build under Wine.

#include <cstdint>
#include <string>
#include <vector>

namespace tabferry::testing {

// Standard input that ends or breaks: the bridge ends with code 0 and logs the line.
struct EndOfInputCase {
  const char* what;
  std::string input;
  std::string log_line;
};

inline std::vector<EndOfInputCase> end_of_input_cases() {
  return {
      {"closed at once", "", "unexpedted eof native read"},
      {"torn length", std::string("\x05\x00", 2), "unexpedted eof native read"},
      {"torn body", std::string("\x0a\0\0\0abc", 7),
       "[sidecar] stdin reader error: failed to fill whole buffer"},
      {"invalid UTF-8 body", std::string("\x02\0\0\0\xc3\x28", 6),
       "[sidecar] stdin reader error: stream did not contain valid UTF-8"},
      {"bogus 4 GiB length",
       std::string("\xff\xff\xff\xff"
                   "abc",
                   7),
       "[sidecar] stdin reader error:"},
  };
}

// "focus.window" requests that focus nothing; `log_line` is empty when nothing is logged.
struct FocusCase {
  std::string frame;
  std::string log_line;
};

// `not_a_window` is a handle that names no window on the desktop under test.
inline std::vector<FocusCase> bad_focus_cases(std::int64_t not_a_window) {
  const std::string h = std::to_string(not_a_window);
  return {
      {R"({"type":"focus.window"})", ""},
      {R"({"type":"focus.window","payload":null})",
       "[sidecar] focus.window payload parse error: invalid type: null, expected struct "
       "FocusWindowPayload at line 1 column 37"},
      {R"({"type":"focus.window","payload":"101"})",
       "[sidecar] focus.window payload parse error: invalid type: string \"101\", expected "
       "struct FocusWindowPayload"},
      {R"({"type":"focus.window","payload":[101,null]})",
       "parse error: invalid length 2, expected struct FocusWindowPayload with 3 elements"},
      {R"({"type":"focus.window","payload":{"hwnd":"101"}})",
       "parse error: invalid type: string \"101\", expected i64"},
      {R"({"type":"focus.window","payload":{"hwnd":101.5}})",
       "parse error: invalid type: floating point `101.5`, expected i64"},
      {R"({"type":"focus.window","payload":{"hwnd":101,"hwnd":101}})",
       "parse error: duplicate field `hwnd`"},
      {R"({"type":"focus.window","payload":{"title":"x"}})",
       "[sidecar] focus.window failed: No HWND provided in payload"},
      {R"({"type":"focus.window","payload":{"hwnd":)" + h + "}}",
       "[sidecar] focus.window failed: Invalid HWND received: " + h},
  };
}

}  // namespace tabferry::testing
