// Lists and changes the audio applications through the Windows audio sessions facility,
// for the Wine tier. Each argument group is one step, answered on one line:
//
//   audio_probe.exe STEP...
//     list              ->  "list " and the applications as a JSON array (without icons),
//                           or "error " and the error text
//     volume ID LEVEL   ->  "ok", or "error " and the error text
//     mute ID 0|1       ->  the same
//
// The facilities are released before the program ends, so a server that counts its live
// objects sees them all released.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_media/audio_apps.hpp"
#include "platform/windows/audio_sessions.hpp"
#include "platform/windows/desktop.hpp"
#include "platform/windows/win_util.hpp"

namespace {

namespace app_media = tunedock::app_media;
namespace win = tunedock::platform::win;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> arguments() {
  int n = 0;
  const win::LocalMemory<wchar_t*> w(CommandLineToArgvW(GetCommandLineW(), &n));
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(win::narrow(w.get()[i]));
  return out;
}

void answer(const velmora::Status& st) {
  say(st ? std::string("ok") : "error " + st.error());
}

int run(const std::vector<std::string>& args) {
  win::WinAudioSessions audio;
  win::WinDesktop desktop;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "list") {
      auto apps = app_media::list_audio_sessions(audio, desktop);
      if (!apps) {
        say("error " + apps.error());
        continue;
      }
      auto json = nlohmann::ordered_json::array();
      for (const auto& a : *apps) {
        auto j = app_media::audio_app_json(a);
        j["icon"] = a.icon ? nlohmann::ordered_json("data") : nlohmann::ordered_json(nullptr);
        json.push_back(j);
      }
      say("list " + json.dump());
    } else if (args[i] == "volume" && i + 2 < args.size()) {
      answer(app_media::set_audio_volume(audio, args[i + 1], std::stof(args[i + 2])));
      i += 2;
    } else if (args[i] == "mute" && i + 2 < args.size()) {
      answer(app_media::mute_audio_sessions(audio, args[i + 1], args[i + 2] == "1"));
      i += 2;
    } else {
      std::fprintf(stderr, "audio_probe.exe: cannot read step %s\n", args[i].c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  return run(arguments());
}
