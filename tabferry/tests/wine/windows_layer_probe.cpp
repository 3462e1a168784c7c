// Checks the Windows helper layer on the system itself: text across the boundary, owned
// handles, the system's messages and the user-only security descriptor. Prints each
// failure on standard error and exits with 1 when there was one.

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "velmora/windows/error.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/security.hpp"
#include "velmora/windows/text.hpp"

namespace {

using namespace velmora::win;

// Counts failed checks across all four groups; main reads it to choose the exit code.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so every later check still
// reports.
void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

// Prints each byte as two lowercase hex digits and a space, e.g. "\xc3\xa9" gives "c3 a9 "; the
// four-byte buffer holds those three characters and the terminator.
std::string hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// Prints each UTF-16 unit as four hex digits and a space, e.g. 0xD83C gives "d83c ", five
// characters plus the terminator in the six-byte buffer.
std::string hex(std::wstring_view units) {
  std::string out;
  char b[6];
  for (wchar_t u : units) {
    std::snprintf(b, sizeof b, "%04x ", static_cast<unsigned>(u));
    out += b;
  }
  return out;
}

void text_crosses_the_boundary() {
  struct ToWide {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  // Ill-formed input must come out as U+FFFD, one per unit shown in the expected column: the
  // encoded surrogate ED A0 80 gives three, the overlong C0 80 gives two, the cut E2 82 gives one.
  const ToWide to_wide[] = {
      {"empty", "", L""},
      {"ASCII", "Tunedock 1.0", L"Tunedock 1.0"},
      {"BMP", "\xc3\xa9\xe2\x82\xac", L"\u00e9\u20ac"},
      {"astral", "\xf0\x9f\x8e\xb5", std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}},
      {"ill-formed byte",
       "a\xff"
       "b",
       L"a\ufffdb"},
      {"cut sequence", "\xe2\x82", L"\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},
      {"overlong", "\xc0\x80", L"\ufffd\ufffd"},
  };
  for (const auto& c : to_wide) {
    const std::wstring got = wide(c.utf8);
    check(got == c.utf16, std::string("wide(") + c.name + ") gave " + hex(got));
  }

  struct ToNarrow {
    const char* name;
    std::wstring utf16;
    std::string replaced;  // narrow
    bool clean;
    std::string kept;  // narrow_keeping_unpaired
  };
  // For each input, narrow must replace an unpaired surrogate with EF BF BD and report it through
  // the clean flag, while narrow_keeping_unpaired writes it as its own three-byte form, e.g.
  // 0xD800 as ED A0 80.
  const ToNarrow to_narrow[] = {
      {"empty", L"", "", true, ""},
      {"ASCII", L"tunedock.exe", "tunedock.exe", true, "tunedock.exe"},
      {"BMP", L"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac", true, "\xc3\xa9\xe2\x82\xac"},
      {"astral", std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}, "\xf0\x9f\x8e\xb5", true,
       "\xf0\x9f\x8e\xb5"},
      {"lone high surrogate at the end", std::wstring{L'a', wchar_t(0xD800)}, "a\xef\xbf\xbd",
       false, "a\xed\xa0\x80"},
      {"high surrogate before a character above the surrogates",
       std::wstring{wchar_t(0xD83C), wchar_t(0xFF21)}, "\xef\xbf\xbd\xef\xbc\xa1", false,
       "\xed\xa0\xbc\xef\xbc\xa1"},
      {"lone low surrogate", std::wstring{wchar_t(0xDC00), L'b'},
       "\xef\xbf\xbd"
       "b",
       false,
       "\xed\xb0\x80"
       "b"},
      {"surrogates in the wrong order", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)},
       "\xef\xbf\xbd\xef\xbf\xbd", false, "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const auto& c : to_narrow) {
    // Starts as the opposite of the expected answer, so the clean check passes only if narrow
    // actually writes the flag.
    bool clean = !c.clean;
    const std::string got = narrow(c.utf16, &clean);
    check(got == c.replaced, std::string("narrow(") + c.name + ") gave " + hex(got));
    check(clean == c.clean, std::string("narrow(") + c.name + ") told clean wrongly");
    const std::string kept = narrow_keeping_unpaired(c.utf16);
    check(kept == c.kept, std::string("narrow_keeping_unpaired(") + c.name + ") gave " + hex(kept));
  }
}

// A manual-reset, unsignalled, unnamed event: a real kernel handle whose lifetime the holder tests
// can watch.
HANDLE new_event() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// GetHandleInformation fails on a handle that is no longer open, which is how these checks see
// whether a holder closed it.
bool is_open(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

void handles_have_one_owner() {
  {
    UniqueHandle empty;
    check(!empty && empty.get() == nullptr, "a new holder holds nothing");
    // Calls that answer a failure with INVALID_HANDLE_VALUE: held as nothing, never closed.
    UniqueHandle invalid(INVALID_HANDLE_VALUE);
    check(!invalid, "INVALID_HANDLE_VALUE counts as no handle");
  }
  {
    UniqueHandle a(new_event());
    const HANDLE raw = a.get();
    check(static_cast<bool>(a) && is_open(raw), "a holder holds the event it was given");
    UniqueHandle b(std::move(a));
    check(!a && b.get() == raw && is_open(raw), "moving hands the event over, still open");
    UniqueHandle c(new_event());
    const HANDLE replaced = c.get();
    c = std::move(b);
    check(!is_open(replaced), "a holder moved onto closes what it held");
    check(!b && c.get() == raw && is_open(raw), "the moved event stays open in its new holder");
    // Self-move through a reference must leave the holder and its event untouched.
    auto& self = c;
    c = std::move(self);
    check(c.get() == raw && is_open(raw), "moving a holder onto itself keeps its event");
    c.reset();
    check(!c && !is_open(raw), "reset closes the event");
  }
  {
    HANDLE raw = nullptr;
    {
      UniqueHandle a(new_event());
      // After release the handle is the caller's, so it stays open past the holder's scope and is
      // closed by hand.
      raw = a.release();
      check(!a, "release leaves the holder empty");
    }
    check(is_open(raw), "a released event is not closed by its former holder");
    CloseHandle(raw);
  }
  {
    HANDLE raw = nullptr;
    {
      UniqueHandle a(new_event());
      raw = a.get();
    }
    check(!is_open(raw), "a holder closes its event when it goes");
  }
  {
    UniqueHandle a(new_event());
    const HANDLE first = a.get();
    const UniqueHandle source(new_event());
    // put empties the holder, closing what it held, and gives the address a handle-returning call
    // writes into; DuplicateHandle then fills it with a new handle distinct from source.
    HANDLE* slot = a.put();
    check(*slot == nullptr && !is_open(first),
          "put closes what the holder held before the call fills it");
    DuplicateHandle(GetCurrentProcess(), source.get(), GetCurrentProcess(), slot, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    check(static_cast<bool>(a) && a.get() != source.get() && is_open(a.get()),
          "put takes what the call hands out");
  }
}

void the_system_tells_why() {
  const std::string message = system_message(ERROR_ACCESS_DENIED);
  check(!message.empty(), "the system has a message for ERROR_ACCESS_DENIED");
  // The message must end without CR, LF or a trailing space.
  check(message.find_first_of("\r\n") == std::string::npos && message.back() != ' ',
        "a system message comes without its line break: [" + message + "]");
  const auto e = win32_error(ERROR_FILE_NOT_FOUND);
  // 0x80070002 is ERROR_FILE_NOT_FOUND (2) carried as an HRESULT in the Win32 facility (7) with
  // the failure bit set.
  check(e.code == 0x80070002u && e.message == system_message(ERROR_FILE_NOT_FOUND),
        "a Win32 error is told as its HRESULT with the system's message: " + e.text());
}

void the_security_is_ours_alone() {
  // The result holds either a descriptor or an error text, which is added to the failure message.
  auto sd = user_only_security();
  check(static_cast<bool>(sd), "a user-only descriptor can be made: " + (sd ? "" : sd.error()));
  if (!sd) return;
  check(IsValidSecurityDescriptor(sd->get()) != FALSE, "the descriptor is valid");
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  check(GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted) && present && dacl &&
            dacl->AceCount == 1,
        "the descriptor's access list has one entry");
  // Stops here when the access list is missing or does not have exactly one entry, so GetAce below
  // reads only entry 0 of a one-entry list.
  if (!dacl || dacl->AceCount != 1) return;
  void* ace = nullptr;
  GetAce(dacl, 0, &ace);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  const auto ours = token_user_sid(GetCurrentProcess());
  // The entry's SID begins at SidStart and is compared with the SID bytes from this process's
  // token.
  check(ours && allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(const_cast<DWORD*>(&allowed->SidStart), const_cast<char*>(ours->data())),
        "the one entry allows this user");
}

}  // namespace

// Exit code 0 and the single line "ok" only when no check failed; printf goes through the
// text-mode standard output, so the line ends in CR LF.
int main() {
  text_crosses_the_boundary();
  handles_have_one_owner();
  the_system_tells_why();
  the_security_is_ours_alone();
  if (failures == 0) std::printf("ok\n");
  return failures == 0 ? 0 : 1;
}
