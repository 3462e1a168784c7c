/*
 * Builds the table once, on the first call to json_error_cases, as a function-local static, and
 * hands every caller the same read-only vector. Each entry is raw input bytes plus the complete
 * message a reader must produce, position included, so a test can loop over the table and compare
 * strings exactly.
 */
#pragma once
// The strict JSON reader's refusals, each with its error text. Every reader built on the
// JSON grammar (the tree, the in-place document, tabferry's head reader) gives these.

#include <string>
#include <vector>

namespace velmora::testing {

// One malformed input and the one message it must produce.
struct JsonErrorCase {
  // The exact bytes fed to the reader. They may be empty, hold raw bytes that are not valid text,
  // or be built by concatenation when an input is too long to write out.
  std::string text;
  std::string error;
};

// The static is initialised once, even under concurrent first calls, and lives until the program
// ends, so the returned reference never dangles.
inline const std::vector<JsonErrorCase>& json_error_cases() {
  // Columns land on the byte that gives the error away. In "[1 2]" the 2 is the fourth byte, so
  // the column is 4. In the 400-nines case, 5 + 400 + 2 = 407 is the exponent's last digit. In the
  // nesting case, 5 + 129 = 134 is the 129th `[`.
  static const std::vector<JsonErrorCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nope", "expected ident at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      // Positions after line breaks, and inside strings read eight bytes at a time.
      {"{\n  \"a\": [1,\n 2,,]}", "expected value at line 3 column 4"},
      {"[\"abc\ndef\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[\"0123456789abcdef\xC3(\"]", "invalid unicode code point at line 1 column 19"},
      {"[\"0123456789\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 13"},
      {"\"0123456789abcdefghij", "EOF while parsing a string at line 1 column 21"},
      {"\"\\ud83c\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83cx\"", "unexpected end of hex escape at line 1 column 7"},
      {"[n\nll]", "expected ident at line 2 column 0"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"[-a]", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1e-999, 1e999]", "number out of range at line 1 column 14"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[\xC3\xA9]", "expected value at line 1 column 2"},
      // Inside a top-level object (where the head reader keeps "type" and "id") and below it.
      {"{\"type\":\"a\",\"id\":}", "expected value at line 1 column 18"},
      {"{\"type\":\"a\\q\"}", "invalid escape at line 1 column 12"},
      {"{\"id\":\"x\",\"p\":{\"id\" 1}}", "expected `:` at line 1 column 21"},
      {"{\"type\":\"a\"} {}", "trailing characters at line 1 column 14"},
      {"{\"p\":[{\"a\":1,}]}", "trailing comma at line 1 column 14"},
      {"{\"n\":" + std::string(400, '9') + "e9}", "number out of range at line 1 column 407"},
      {"{\"p\":" + std::string(129, '[') + std::string(129, ']') + "}",
       "recursion limit exceeded at line 1 column 134"},
  };
  // Every call returns this same object.
  return cases;
}

}  // namespace velmora::testing
