// The Windows desktop facility under Wine, through desktop_probe.exe: the program's own
// version resource and icon resource, a file without either, process image paths and the
// window functions on a window with a title beyond ASCII.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "png_decode.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

namespace fs = std::filesystem;

class WineDesktopFacilityTest : public WineTunedockTest {};

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST_F(WineDesktopFacilityTest, ReadsTheProgramsResourcesProcessesAndWindows) {
  // A file that is no program: no version resource, no icon to read.
  velmora::testing::write_text(scratch / "notes.exe", "not a program");
  std::string out;
  ASSERT_EQ(run({(setup.programs / "desktop_probe.exe").string(), windows_path(setup.exe),
                 windows_path(scratch / "notes.exe")},
                &out),
            0)
      << out;
  std::map<std::string, std::string> answers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    answers[line.substr(0, space)] = line.substr(space + 1);
  }
  // The version resource written from the shell configuration.
  EXPECT_EQ(answers["name"], "Velmora Media Controller");
  // The 48-pixel image of the icon resource, as the build rendered it.
  const auto rendered =
      decode_png(velmora::testing::read_text(fs::path(TUNEDOCK_ICONS_DIR) / "png" / "48.png"));
  ASSERT_TRUE(rendered);
  EXPECT_EQ(from_hex(answers["icon"]), rendered->rgba);
  EXPECT_EQ(answers["other-name"], "-");
  EXPECT_EQ(answers["other-icon"], "-");
  EXPECT_EQ(answers["self"], windows_path(setup.programs / "desktop_probe.exe"));
  EXPECT_EQ(answers["window"], "1 0 1 Desktop probe \xe2\x9c\x93 \xe6\x9d\xb1\xe4\xba\xac");
  EXPECT_EQ(answers["minimized"], "1 0");
}

}  // namespace
}  // namespace tunedock::testing::wine
