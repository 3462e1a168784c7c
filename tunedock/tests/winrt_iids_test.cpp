// The WinRT declarations of the media sessions (platform/windows/winrt/media_api.idl)
// against the IIDs the system gives them. The Wine tier cannot tell a wrong IID: its
// stand-in server shares these declarations. So the header widl generates is held to the
// table beside the IDL, and every generic instantiation's IID in both is recomputed from
// its type signature by the rule the system uses for parameterized interfaces.

#include <gtest/gtest.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "velmora/testing.hpp"

namespace {

struct IidRow {
  std::string iid;
  std::string signature;  // empty for a plain interface
};

// name → row, from the table beside the IDL.
std::map<std::string, IidRow> iid_table() {
  std::map<std::string, IidRow> rows;
  std::istringstream in(velmora::testing::read_text(TUNEDOCK_MEDIA_API_IIDS));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    IidRow row;
    words >> name >> row.iid >> row.signature;
    rows[name] = row;
  }
  return rows;
}

// name → IID (lower case, dashed), from the DEFINE_GUID lines of the generated header.
std::map<std::string, std::string> header_iids() {
  std::map<std::string, std::string> out;
  const std::string text = velmora::testing::read_text(TUNEDOCK_MEDIA_API_HEADER);
  const std::regex define(
      R"(DEFINE_GUID\(IID_(\w+), 0x([0-9a-f]+), 0x([0-9a-f]+), 0x([0-9a-f]+), )"
      R"(0x([0-9a-f]+),0x([0-9a-f]+), 0x([0-9a-f]+),0x([0-9a-f]+),0x([0-9a-f]+),)"
      R"(0x([0-9a-f]+),0x([0-9a-f]+),0x([0-9a-f]+)\);)");
  for (std::sregex_iterator m(text.begin(), text.end(), define), end; m != end; ++m) {
    auto hex = [&](int group, int width) {
      const unsigned long v = std::stoul((*m)[group].str(), nullptr, 16);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%0*lx", width, v);
      return std::string(buf);
    };
    std::string iid =
        hex(2, 8) + "-" + hex(3, 4) + "-" + hex(4, 4) + "-" + hex(5, 2) + hex(6, 2) + "-";
    for (int g = 7; g <= 12; ++g) iid += hex(g, 2);
    out[(*m)[1].str()] = iid;
  }
  return out;
}

// The IID of a parameterized interface: a version-5 (SHA-1) name-based UUID of its type
// signature in the WinRT namespace.
std::string iid_of_signature(const std::string& signature) {
  const auto ns = boost::uuids::string_generator()("{11f47ad5-7b73-42c0-abae-878b1e16adee}");
  return boost::uuids::to_string(boost::uuids::name_generator_sha1(ns)(signature));
}

TEST(WinrtIids, TheRuleGivesTheIidsPublishedForKnownSignatures) {
  // Instantiations outside our declarations whose IIDs are published; they pin the rule
  // itself (namespace, hash, version and variant bits) before it judges ours.
  struct Case {
    const char* signature;
    const char* iid;
  } cases[] = {
      // IVector<HSTRING>
      {"pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};string)",
       "98b9acc1-4b56-532e-ac73-03d5291cca90"},
      // IIterable<HSTRING>
      {"pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)",
       "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e"},
      // IVectorView<HSTRING>, which mingw's windows.foundation.h gets wrong
      {"pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};string)",
       "2f13c006-a03a-5f69-b090-75a43e33423e"},
  };
  for (const auto& c : cases) EXPECT_EQ(iid_of_signature(c.signature), c.iid) << c.signature;
}

TEST(WinrtIids, EveryGenericInstantiationMatchesItsSignature) {
  const auto table = iid_table();
  const auto header = header_iids();
  bool any_generic = false;
  for (const auto& [name, row] : table) {
    if (row.signature.empty()) continue;
    any_generic = true;
    SCOPED_TRACE(name);
    const auto computed = iid_of_signature(row.signature);
    EXPECT_EQ(row.iid, computed) << "the table";
    ASSERT_TRUE(header.count(name)) << "not in the generated header";
    EXPECT_EQ(header.at(name), computed) << "the generated header";
  }
  EXPECT_TRUE(any_generic);
}

TEST(WinrtIids, TheGeneratedHeaderDeclaresExactlyTheTablesInterfacesWithTheirIids) {
  const auto table = iid_table();
  const auto header = header_iids();
  for (const auto& [name, row] : table) {
    ASSERT_TRUE(header.count(name)) << name << " is in the table, not in the header";
    EXPECT_EQ(header.at(name), row.iid) << name;
  }
  for (const auto& [name, iid] : header)
    EXPECT_TRUE(table.count(name)) << name << " (" << iid << ") is in the header, not in the table";
}

}  // namespace
