// The embedded front end: the lookup with its fallbacks, MIME types, every entry against
// the folder it was made from, and the script hashes against an independent SHA-256.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "shell/web/assets.hpp"
#include "shell/web/embedded_assets.hpp"
#include "velmora/testing.hpp"

namespace {

using tunedock::shell::web::answer_request;
using tunedock::shell::web::decompress;
using tunedock::shell::web::embedded_assets;
using tunedock::shell::web::EmbeddedAsset;
using tunedock::shell::web::find_asset;
using tunedock::shell::web::mime_type;
using tunedock::shell::web::script_hashes;

namespace fs = std::filesystem;

const EmbeddedAsset kTable[] = {
    {"/assets/index-Ab1_-x9Z.css", {}, 0},
    {"/assets/index-Cd2_-y8Y.js", {}, 0},
    {"/docs/index.html", {}, 0},
    {"/index.html", {}, 0},
    {"/setup.html", {}, 0},
};

TEST(EmbeddedAssets, FindsTheAssetOrFallsBackToThePage) {
  const std::map<std::string, std::string> cases{
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html?x=1#top", "/index.html"},
      {"/?from=tray", "/index.html"},
      {"/assets/index-Cd2_-y8Y.js", "/assets/index-Cd2_-y8Y.js"},
      {"/assets/index-Cd2_-y8Y.js?v=3", "/assets/index-Cd2_-y8Y.js"},
      {"/assets/index-Ab1_-x9Z.css#x", "/assets/index-Ab1_-x9Z.css"},
      {"assets/index-Cd2_-y8Y.js", "/assets/index-Cd2_-y8Y.js"},
      {"/setup", "/setup.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/settings", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/assets/", "/index.html"},
      {"/../etc/passwd", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    auto* a = find_asset(kTable, path);
    ASSERT_NE(a, nullptr) << path;
    EXPECT_EQ(a->key, key) << path;
  }
  const EmbeddedAsset no_page[] = {{"/assets/a.js", {}, 0}};
  EXPECT_EQ(find_asset(no_page, "/other"), nullptr);
}

// A back end that sees every address its web view asks for (WebView2's resource filter)
// serves the program's origin only, and looks up no path that climbs or holds a NUL.
TEST(EmbeddedAssets, AnAddressGetsItsAssetThePageOrARefusal) {
  struct Case {
    std::string uri;
    std::string key;      // the asset served, or empty
    std::string refusal;  // a part of the refusal, when refused
  };
  const Case cases[] = {
      {"tunedock://localhost/", "/index.html", ""},
      {"tunedock://localhost", "/index.html", ""},
      {"tunedock://localhost/index.html?x=1#y", "/index.html", ""},
      {"TUNEDOCK://localhost/assets/index-Cd2_-y8Y.js", "/assets/index-Cd2_-y8Y.js", ""},
      {"tunedock://localhost/settings", "/index.html", ""},
      {"tunedock://localhost/setup", "/setup.html", ""},
      {"tunedock://localhost?q=/../x", "/index.html", ""},
      {"tunedock://localhost/assets/a%2Fb.js", "/index.html", ""},
      {"tunedock://localhost/..", "", "climbs"},
      {"tunedock://localhost/../etc/passwd", "", "climbs"},
      {"tunedock://localhost/assets/../index.html", "", "climbs"},
      {"tunedock://localhost/%2e%2e/index.html", "", "climbs"},
      {"tunedock://localhost/%2E./x", "", "climbs"},
      {"tunedock://localhost/assets%2f..%2findex.html", "", "climbs"},
      {"tunedock://localhost/assets\\..\\index.html", "", "climbs"},
      {"tunedock://localhost/%252e%252e/index.html", "", "climbs"},
      {"tunedock://localhost/index.html%00.js", "", "NUL"},
      {"tunedock://localhost/a%2500", "", "NUL"},
      {"https://localhost/index.html", "", "origin"},
      {"tunedock://localhost:8080/index.html", "", "origin"},
      {"tunedock://localhost.evil/index.html", "", "origin"},
      {"tunedock://user@localhost/index.html", "", "origin"},
      {"", "", "origin"},
  };
  for (const auto& c : cases) {
    const auto answer = answer_request(kTable, c.uri);
    if (c.key.empty()) {
      EXPECT_EQ(answer.asset, nullptr) << c.uri;
      EXPECT_NE(answer.refusal.find(c.refusal), std::string::npos)
          << c.uri << ": " << answer.refusal;
    } else {
      ASSERT_NE(answer.asset, nullptr) << c.uri << ": " << answer.refusal;
      EXPECT_EQ(answer.asset->key, c.key) << c.uri;
      EXPECT_TRUE(answer.refusal.empty()) << c.uri;
    }
  }
  const EmbeddedAsset no_page[] = {{"/assets/a.js", {}, 0}};
  EXPECT_EQ(answer_request(no_page, "tunedock://localhost/other").refusal,
            "the program carries no page");
}

TEST(EmbeddedAssets, MimeTypesFollowTheFileKind) {
  const std::map<std::string, std::string> cases{
      {"/index.html", "text/html"},
      {"/assets/index-Cd2_-y8Y.js", "text/javascript"},
      {"/assets/index-Ab1_-x9Z.css", "text/css"},
      {"/icon.png", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type(key), type) << key;
}

TEST(EmbeddedAssets, EveryFileOfThePageFolderDecompressesToItsBytes) {
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(TUNEDOCK_PAGE_DIR)) {
    if (!e.is_regular_file()) continue;
    std::string key;
    for (const auto& part : fs::relative(e.path(), TUNEDOCK_PAGE_DIR)) key += "/" + part.string();
    on_disk.insert(key);
  }
  std::set<std::string> embedded;
  std::string previous;
  for (const auto& a : embedded_assets()) {
    EXPECT_LT(previous, a.key) << "the table is sorted by key";
    previous = std::string(a.key);
    embedded.insert(previous);
    auto plain = decompress(a);
    ASSERT_TRUE(plain.ok()) << a.key << ": " << plain.error();
    auto file = velmora::testing::read_text(fs::path(TUNEDOCK_PAGE_DIR) / a.key.substr(1));
    EXPECT_TRUE(*plain == file) << a.key << " differs from its file";
    EXPECT_LT(a.brotli.size(), a.plain_size + 16) << a.key;
  }
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(embedded.count("/index.html"));
}

std::string independent_hash(const fs::path& file) {
  std::string cmd =
      "python3 -c \"import base64,hashlib,sys;"
      "print(base64.b64encode(hashlib.sha256(open(sys.argv[1],'rb').read()).digest()).decode())\" "
      "'" +
      file.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(EmbeddedAssets, EachScriptHasItsSha256Entry) {
  std::set<std::string> expected;
  for (const auto& a : embedded_assets())
    if (a.key.ends_with(".js"))
      expected.insert("'sha256-" + independent_hash(fs::path(TUNEDOCK_PAGE_DIR) / a.key.substr(1)) +
                      "'");
  ASSERT_FALSE(expected.empty()) << "the page has a script";
  std::set<std::string> listed;
  for (auto h : script_hashes()) {
    EXPECT_EQ(h.size(), 53u) << h;
    listed.insert(std::string(h));
  }
  EXPECT_EQ(listed, expected);
}

TEST(EmbeddedAssets, DamagedDataIsAnErrorNotGarbage) {
  static const unsigned char junk[] = {0xff, 0x00, 0x12, 0x34};
  EmbeddedAsset a{"/index.html", junk, 10};
  auto plain = decompress(a);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "the embedded asset /index.html is damaged");
}

}  // namespace
