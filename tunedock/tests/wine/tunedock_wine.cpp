#include "tunedock_wine.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "velmora/text.hpp"

namespace tunedock::testing::wine {

namespace fs = std::filesystem;
using velmora::testing::Child;

// Returns nullopt unless all three required variables are present; WINE alone may be missing. The
// three paths are made absolute against the working directory at the time of the call.
std::optional<WineSetup> wine_setup() {
  const char* exe = std::getenv("TUNEDOCK_EXE");
  const char* programs = std::getenv("TUNEDOCK_WINE_PROGRAMS");
  const char* prefix = std::getenv("WINEPREFIX");
  // An empty value counts as unset, so a variable exported as "" also skips the tests.
  if (!exe || !*exe || !programs || !*programs || !prefix || !*prefix) return std::nullopt;
  const char* wine = std::getenv("WINE");
  return WineSetup{wine && *wine ? wine : "/usr/lib/wine/wine64", fs::absolute(exe),
                   fs::absolute(programs), fs::absolute(prefix)};
}

// Makes the path absolute first, then prefixes Z: and flips every slash; for example
// /tmp/run/import.reg becomes Z:\tmp\run\import.reg.
std::string windows_path(const fs::path& p) {
  std::string s = "Z:" + fs::absolute(p).string();
  for (auto& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Each key is written with the short root HKCU, whose four characters SetUp cuts off with
// substr(4) to put the long root name in its .reg text.
std::vector<std::string> bridge_keys() {
  std::vector<std::string> out;
  for (const char* base : {"Google\\Chrome", "Microsoft\\Edge", "BraveSoftware\\Brave-Browser",
                           "Perplexity\\Comet", "Chromium"})
    out.push_back(std::string("HKCU\\Software\\") + base +
                  "\\NativeMessagingHosts\\so.velmora.bridge");
  return out;
}

// The relay runs under Wine with the pipe name as its only argument, so the test talks to it
// through the child's standard streams.
ControlRelay::ControlRelay(const WineSetup& setup, const std::string& pipe)
    : child_(setup.wine, {(setup.programs / "control_relay.exe").string(), pipe}) {}

bool ControlRelay::connected() {
  // Polls the relay's whole standard error until it holds "connected", for up to kStart.
  return velmora::testing::wait_until(
      [&] { return child_.err().find("connected") != std::string::npos; }, kStart);
}

std::string ControlRelay::request(const std::string& members) {
  // Ids start at 1 and grow with each request, so a late answer to an earlier request is never
  // taken for this one.
  const std::string id = std::to_string(next_id_++);
  child_.write_stdin("{\"id\":" + id + "," + members + "}\n");
  // The comma after the id keeps ids apart: for id 3 the head is {"id":3, which does not match an
  // answer beginning {"id":31,.
  const std::string head = "{\"id\":" + id + ",";
  std::string line;
  child_.wait_out(
      [&](const std::string& out) {
        const auto at = out.find(head);
        if (at == std::string::npos) return false;
        const auto end = out.find('\n', at);
        // Only a whole line counts; while the answer's newline has not arrived, the wait goes on.
        if (end == std::string::npos) return false;
        line = out.substr(at, end - at);
        return true;
      },
      kStart);
  // Stays empty when no matching line arrived within kStart.
  return line;
}

std::string control_pipe_name() {
  // Uses this process's id, so two runs of the tier on one machine use different pipes.
  return "\\\\.\\pipe\\tunedock-wine-tests-" + std::to_string(::getpid());
}

int xdotool(const std::vector<std::string>& args) {
  Child c("/usr/bin/xdotool", args);
  c.close_stdin();
  const auto code = c.wait(std::chrono::seconds(10));
  // Returns -1 when xdotool has not ended within ten seconds.
  return code ? *code : -1;
}

std::vector<XWindow> x_windows(const std::string& name, bool visible) {
  std::vector<std::string> args{"search"};
  if (visible) args.push_back("--onlyvisible");
  args.insert(args.end(), {"--name", name});
  // The search's exit code is not read: no match gives no ids and an empty result.
  Child search("/usr/bin/xdotool", args);
  search.close_stdin();
  search.wait(std::chrono::seconds(10));
  std::vector<XWindow> out;
  std::istringstream ids(search.out());
  for (std::string id; ids >> id;) {
    // getwindowgeometry --shell prints KEY=value lines; only X, Y, WIDTH and HEIGHT are kept, and
    // a window whose query prints nothing keeps zeros.
    Child geo("/usr/bin/xdotool", {"getwindowgeometry", "--shell", id});
    geo.close_stdin();
    geo.wait(std::chrono::seconds(10));
    XWindow w{id};
    std::istringstream lines(geo.out());
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const auto key = line.substr(0, eq);
      // atoi reads up to the first non-digit and gives 0 for text that is not a number.
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") w.x = value;
      if (key == "Y") w.y = value;
      if (key == "WIDTH") w.width = value;
      if (key == "HEIGHT") w.height = value;
    }
    out.push_back(w);
  }
  return out;
}

void WineTunedockTest::SetUp() {
  auto s = wine_setup();
  // GTEST_SKIP returns from SetUp, so nothing below runs and the test body is skipped.
  if (!s)
    GTEST_SKIP() << "TUNEDOCK_EXE, TUNEDOCK_WINE_PROGRAMS and WINEPREFIX are set by the Wine "
                    "tier of scripts/test.sh";
  setup = *s;
  // The error code keeps remove_all from throwing when a folder is missing, as on the first test.
  std::error_code ec;
  fs::remove_all(roaming(), ec);
  fs::remove_all(local(), ec);
  std::string body;
  // A .reg section whose name begins with a minus deletes the whole key; substr(4) turns
  // HKCU\Software\... into HKEY_CURRENT_USER\Software\....
  for (const auto& key : bridge_keys()) body += "[-HKEY_CURRENT_USER" + key.substr(4) + "]\r\n\r\n";
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
    body += std::string("[") + root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\"" +
            kRunValue + "\"=-\r\n\r\n";
  for (const char* key : {kManagerClassKey, kDataReaderClassKey})
    body += std::string("[-") + key + "]\r\n\r\n";
  // One import does all the removals and puts Wine's own audio DLL back, undoing
  // register_audio_standin from an earlier test.
  reg_import(velmora::utf8_to_utf16(body) + audio_server(kWineAudioServer));
}

void WineTunedockTest::TearDown() {
  bool running = false;
  // A zero wait only polls: a child that has not ended gives no exit code, so it counts as still
  // running.
  for (auto& c : started_) running = running || !c->wait(std::chrono::milliseconds(0));
  if (running) {
    // Kills by image name, so every tunedock.exe in the prefix is ended, not only the ones this
    // test started; each child is then given up to kStart to end.
    run({"taskkill", "/f", "/im", "tunedock.exe"});
    for (auto& c : started_) c->wait(kStart);
  }
}

fs::path WineTunedockTest::user_dir() const {
  // Takes a user folder other than Public that has an AppData folder; the directory order is not
  // specified, so with several such users any of them may be chosen.
  for (const auto& e : fs::directory_iterator(setup.prefix / "drive_c" / "users"))
    if (e.path().filename() != "Public" && fs::exists(e.path() / "AppData")) return e.path();
  throw std::runtime_error("the prefix has no user folder");
}

fs::path WineTunedockTest::roaming() const {
  return user_dir() / "AppData" / "Roaming" / "com.velmora.tunedock";
}

fs::path WineTunedockTest::local() const {
  return user_dir() / "AppData" / "Local" / "com.velmora.tunedock";
}

std::string WineTunedockTest::roaming_windows() const {
  // Uses drive C: rather than the Z: form of windows_path, because expect_registered compares
  // registry values against this text.
  return "C:\\users\\" + user_dir().filename().string() +
         "\\AppData\\Roaming\\com.velmora.tunedock";
}

Child& WineTunedockTest::start(const fs::path& exe, const std::map<std::string, std::string>& env) {
  // The tab link on any free port, so that two runs of the tier can share a machine.
  auto full = env;
  // try_emplace keeps a port the caller already named; "0" asks for any free port.
  full.try_emplace("TUNEDOCK_TABS_PORT", "0");
  // Each child is owned through a unique_ptr, so the returned reference stays valid while started_
  // grows.
  started_.push_back(std::make_unique<Child>(
      setup.wine, std::vector<std::string>{(exe.empty() ? setup.exe : exe).string()}, full));
  return *started_.back();
}

void WineTunedockTest::wait_started(Child& c) {
  // ASSERT_TRUE in a void helper ends only this helper on failure, so a caller that must stop
  // checks for a fatal failure itself.
  ASSERT_TRUE(c.wait_out(
      [](const std::string& o) { return o.find("] started: ") != std::string::npos; }, kStart))
      << c.out() << c.err();
}

int WineTunedockTest::taskkill() {
  return run({"taskkill", "/im", "tunedock.exe"});
}

std::string WineTunedockTest::log_text() const {
  // Read anew on each call; wait_log polls it, re-reading the whole file each time.
  return velmora::testing::read_text(local() / "logs" / "Velmora Media Controller.log");
}

bool WineTunedockTest::wait_log(const std::string& needle) const {
  return velmora::testing::wait_until([&] { return log_text().find(needle) != std::string::npos; },
                                      kStart);
}

std::optional<XWindow> WineTunedockTest::tray() const {
  std::optional<XWindow> found;
  // Polls the visible windows titled exactly "Wine System Tray" and keeps the first; found stays
  // empty when none appears within kStart.
  velmora::testing::wait_until(
      [&] {
        auto trays = x_windows("^Wine System Tray$", true);
        if (!trays.empty()) found = trays.front();
        return found.has_value();
      },
      kStart);
  return found;
}

void WineTunedockTest::expect_registered(const std::string& key) {
  // An empty name asks reg query for the key's default value with /ve.
  const auto value = reg_query(key, "");
  ASSERT_TRUE(value) << key;
  // reg query prints REG_SZ and four spaces before the data, so the text is matched as a whole
  // line part.
  EXPECT_NE(value->find("REG_SZ    " + roaming_windows() + "\\sidecar\\so.velmora.bridge.json"),
            std::string::npos)
      << *value;
}

void WineTunedockTest::expect_run_value_quoted() {
  const auto value = reg_query(kRunKey, kRunValue);
  ASSERT_TRUE(value);
  // The Run value must hold the program's Z: path inside double quotes.
  EXPECT_NE(value->find("REG_SZ    \"" + windows_path(setup.exe) + "\""), std::string::npos)
      << *value;
}

int WineTunedockTest::run(const std::vector<std::string>& args, std::string* out,
                          const std::map<std::string, std::string>& env) {
  Child c(setup.wine, args, env);
  // Closing standard input at once keeps a program that reads input from waiting for it.
  c.close_stdin();
  const auto code = c.wait(kStart);
  // The output is stored even when the wait timed out, before the throw below.
  if (out) *out = c.out();
  if (!code) throw std::runtime_error("wine " + args.front() + " did not end");
  return *code;
}

std::optional<std::string> WineTunedockTest::reg_query(const std::string& key,
                                                       const std::optional<std::string>& name) {
  std::vector<std::string> args{"reg", "query", key};
  // Without a name the whole key is listed; with an empty name /ve reads its default value.
  if (name) {
    if (name->empty()) {
      args.push_back("/ve");
    } else {
      args.push_back("/v");
      args.push_back(*name);
    }
  }
  std::string out;
  // Any non-zero exit code is taken as a missing key or value.
  if (run(args, &out) != 0) return std::nullopt;
  return out;
}

void WineTunedockTest::register_standin_manager() {
  const auto dll = windows_path(setup.programs / "standin_media_manager.dll");
  std::u16string body;
  // Each class key gets DllPath as a quoted string and two dword values of 0.
  for (const char* key : {kManagerClassKey, kDataReaderClassKey})
    body += velmora::utf8_to_utf16(std::string("[") + key + "]\r\n\"DllPath\"=") +
            reg_quoted(velmora::utf8_to_utf16(dll)) +
            u"\r\n\"ActivationType\"=dword:00000000\r\n\"Threading\"=dword:00000000\r\n\r\n";
  reg_import(body);
}

void WineTunedockTest::register_audio_standin() {
  reg_import(audio_server(windows_path(setup.programs / "audio_standin.dll")));
}

std::u16string WineTunedockTest::audio_server(const std::string& dll) {
  // @ sets the key's default value, the DLL path that COM loads the enumerator from.
  return velmora::utf8_to_utf16(std::string("[") + kAudioServerKey + "]\r\n@=") +
         reg_quoted(velmora::utf8_to_utf16(dll)) + u"\r\n\"ThreadingModel\"=\"Both\"\r\n\r\n";
}

void WineTunedockTest::reg_import(const std::u16string& body) {
  // U+FEFF at the start is the byte order mark that tells regedit the file is UTF-16.
  const std::u16string text = u"\ufeffWindows Registry Editor Version 5.00\r\n\r\n" + body;
  std::string bytes;
  // Writes each UTF-16 unit low byte first (little-endian): u'A', 0x0041, becomes the bytes 0x41
  // 0x00.
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  // Each call overwrites the same file in the test's scratch folder.
  const auto file = scratch / "import.reg";
  velmora::testing::write_text(file, bytes);
  // /S imports without asking; the import must end with exit code 0.
  ASSERT_EQ(run({"regedit", "/S", windows_path(file)}), 0);
}

std::u16string WineTunedockTest::reg_quoted(const std::u16string& text) {
  // Puts a backslash before each backslash and double quote: C:\a"b becomes "C:\\a\"b".
  std::u16string out = u"\"";
  for (char16_t u : text) {
    if (u == u'\\' || u == u'"') out.push_back(u'\\');
    out.push_back(u);
  }
  return out + u"\"";
}

}  // namespace tunedock::testing::wine
