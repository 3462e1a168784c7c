#pragma once
// tunedock.exe under Wine, run by a native test: where the programs and the prefix's user
// folders are, the program started and stopped as a user would, and the registry read
// with `wine reg`. The tests share the prefix, its registry and its one desktop, so they
// run one at a time, each from a clean user state.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/testing.hpp"

namespace tunedock::testing::wine {

// Set by the Wine tier of scripts/test.sh: TUNEDOCK_EXE (the mingw build, tabferry.exe
// beside it), TUNEDOCK_WINE_PROGRAMS (the folder of the mingw test programs), WINEPREFIX
// and WINE (else /usr/lib/wine/wine64).
struct WineSetup {
  std::string wine;
  std::filesystem::path exe;
  std::filesystem::path programs;
  std::filesystem::path prefix;
};
std::optional<WineSetup> wine_setup();

// The path as Wine's Windows programs see it: the Unix root is drive Z:.
std::string windows_path(const std::filesystem::path& p);

// Wine's processes start more slowly than native ones.
inline constexpr std::chrono::seconds kStart{60};

// The two windows as the X server names them (xdotool's patterns), and the Next key.
inline constexpr char kMainTitle[] = "^Velmora Media Controller$";
inline constexpr char kMixerTitle[] = "^Volume$";
inline constexpr int kNext = 0xB0;

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "Velmora Media Controller";
// Where WinRT finds the media session manager's class; the tests register a stand-in
// there (standin_media_manager.dll) when they need the engine and the hook.
inline constexpr const char* kManagerClassKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\Windows."
    "Media.Control.GlobalSystemMediaTransportControlsSessionManager";
// The same stand-in serves the DataReader that thumbnails are read with.
inline constexpr const char* kDataReaderClassKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\Windows."
    "Storage.Streams.DataReader";

// Where COM finds the audio device enumerator's DLL. Wine reads only the machine's classes,
// so the tests that need audio sessions point it at their stand-in (audio_standin.dll)
// and SetUp points it back at Wine's own.
inline constexpr const char* kAudioServerKey =
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{BCDE0395-E52F-467C-8E3D-C4579291692E}\\"
    "InprocServer32";
inline constexpr const char* kWineAudioServer = "C:\\windows\\system32\\mmdevapi.dll";

// The five browsers' registration keys of the bridge, under HKEY_CURRENT_USER.
std::vector<std::string> bridge_keys();

// The control channel of a running tunedock.exe, reached through control_relay.exe (a
// native program cannot open a Windows pipe).
class ControlRelay {
 public:
  ControlRelay(const WineSetup& setup, const std::string& pipe);
  // Waits until the relay has connected; false when it could not.
  bool connected();
  // Sends one request (a JSON object's members without `id`, e.g. "\"op\":\"x\"") and
  // waits for its answer line, which it returns (empty on time-out).
  std::string request(const std::string& members);
  velmora::testing::Child& child() { return child_; }

 private:
  velmora::testing::Child child_;
  int next_id_ = 1;
};

// A pipe name of this test run's own for TUNEDOCK_CONTROL.
std::string control_pipe_name();

// A window of the display as xdotool tells it.
struct XWindow {
  std::string id;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
// The windows whose name matches `name` (a regular expression), only the mapped ones when
// `visible`.
std::vector<XWindow> x_windows(const std::string& name, bool visible);
// Runs xdotool with `args`; its exit code.
int xdotool(const std::vector<std::string>& args);

class WineTunedockTest : public ::testing::Test {
 protected:
  // Skipped unless the Wine tier set the programs up; then the prefix's user has no
  // trace of the program (folders, registry values) and none of it runs.
  void SetUp() override;
  // Ends whatever this test left running.
  void TearDown() override;

  // The prefix's user folder (drive_c/users/<name>) and the program's two folders in it.
  std::filesystem::path user_dir() const;
  std::filesystem::path roaming() const;
  std::filesystem::path local() const;
  // The user's Roaming folder as Windows programs name it (C:\users\<name>\AppData\...).
  std::string roaming_windows() const;

  // tunedock.exe started as the user starts it (or the program at `exe`); it lives as
  // long as the test. Its tab link takes any free port unless `env` names one.
  velmora::testing::Child& start(const std::filesystem::path& exe = {},
                                 const std::map<std::string, std::string>& env = {});
  // Waits until the running program has logged "started: " on its standard output.
  void wait_started(velmora::testing::Child& c);
  // Asks every tunedock.exe to close as `taskkill` without /f does; its exit code.
  int taskkill();
  // The log file's text, and waiting until it holds `needle`.
  std::string log_text() const;
  bool wait_log(const std::string& needle) const;

  // Whether a window whose name matches `title` (xdotool's pattern) is shown.
  bool shown(const std::string& title) const { return !x_windows(title, true).empty(); }
  // Wine's system tray, once it is shown (its first icon is at its top left).
  std::optional<XWindow> tray() const;

  // The key's default value names this program's host manifest.
  void expect_registered(const std::string& key);
  // The current user's Run value is the program's quoted path.
  void expect_run_value_quoted();

  // A Windows program run under Wine to its end: its exit code and standard output.
  int run(const std::vector<std::string>& args, std::string* out = nullptr,
          const std::map<std::string, std::string>& env = {});
  // `wine reg query KEY` (with /v NAME, or /ve for an empty name): its output, or
  // nullopt when the key or value is not there.
  std::optional<std::string> reg_query(const std::string& key,
                                       const std::optional<std::string>& name);
  // Registers the stand-in media session manager and DataReader in the prefix (SetUp
  // removes them).
  void register_standin_manager();
  // Registers the stand-in audio device enumerator in the prefix (SetUp puts Wine's back).
  void register_audio_standin();
  // Imports .reg text (after its header line) with regedit, from a file in UTF-16 (Wine's
  // regedit takes the data of hex(1) and hex(2) values as bytes of narrow text, so string
  // values are written as quoted text).
  void reg_import(const std::u16string& body);
  // The quoted form of a string value's data in a .reg file.
  static std::u16string reg_quoted(const std::u16string& text);

  WineSetup setup;
  velmora::testing::TempDir scratch;

 private:
  // The .reg text that points COM's registration of the audio device enumerator at `dll`
  // (a Windows path).
  static std::u16string audio_server(const std::string& dll);
  std::vector<std::unique_ptr<velmora::testing::Child>> started_;
};

}  // namespace tunedock::testing::wine
