// The strict reader against simdjson's DOM parser on the texts the programs read: a
// small tab-link frame, a 50-tab report and 64 KiB texts. simdjson is the floor for
// validating JSON; the strict reader must also keep integers and floats apart, find
// duplicate keys and name line and column in its errors.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/tab_report.hpp"
#include "velmora/json_document.hpp"
#include "velmora/json_reader.hpp"
#include "velmora/text.hpp"

namespace {

const std::string kFrame =
    R"({"v":1,"type":"media.tabs","id":"media-12","payload":{"tabs":[{"tabId":17,"title":"A song",)"
    R"("playing":true,"positionMs":123456,"durationMs":240000,"rate":1.0,"canSeek":true}]}})";

// 64 KiB: one string, and a list of small objects with accented text.
std::string one_string() {
  return R"({"type":"media.x","payload":")" + std::string(64 * 1024, 'a') + "\"}";
}
std::string mixed() {
  std::string s = R"({"type":"media.x","payload":[)";
  for (int k = 0; s.size() < 64 * 1024; ++k)
    s += (k ? "," : "") + std::string("{\"id\":") + std::to_string(k) +
         ",\"t\":\"caf\\u00e9 \\\"x\\\" caf\xC3\xA9\",\"f\":1.5,\"b\":true,\"n\":null}";
  return s + "]}";
}

const std::string& text_of(int which) {
  static const std::string texts[] = {kFrame, bench::tab_report(50), one_string(), mixed()};
  return texts[which];
}

void label(benchmark::State& st, const std::string& text) {
  static const char* names[] = {"frame", "report50", "string64k", "mixed64k"};
  st.SetLabel(names[st.range(0)]);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}

void BM_TreeParse(benchmark::State& st) {
  const std::string& text = text_of(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(velmora::json::parse(text));
  label(st, text);
}
BENCHMARK(BM_TreeParse)->DenseRange(0, 3);

void BM_DocumentRead(benchmark::State& st) {
  const std::string& text = text_of(static_cast<int>(st.range(0)));
  const velmora::json::Document::Options options{.find_duplicate_keys = true};
  for (auto _ : st) benchmark::DoNotOptimize(velmora::json::Document::read(text, options));
  label(st, text);
}
BENCHMARK(BM_DocumentRead)->DenseRange(0, 3);

// The scalar UTF-8 check: the framing's, and the readers' whole-text check in builds
// without simdjson (Windows).
void BM_Utf8Check(benchmark::State& st) {
  const std::string& text = text_of(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(velmora::is_valid_utf8(text));
  label(st, text);
}
BENCHMARK(BM_Utf8Check)->DenseRange(0, 3);

// simdjson's DOM parse of a padded copy: validation and a tape, without duplicate keys,
// positions or the integer/float distinction as written.
void BM_SimdjsonDom(benchmark::State& st) {
  const std::string& text = text_of(static_cast<int>(st.range(0)));
  simdjson::dom::parser parser;
  for (auto _ : st) {
    simdjson::padded_string padded(text);
    auto doc = parser.parse(padded);
    benchmark::DoNotOptimize(doc);
  }
  label(st, text);
}
BENCHMARK(BM_SimdjsonDom)->DenseRange(0, 3);

void BM_NlohmannParse(benchmark::State& st) {
  const std::string& text = text_of(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  label(st, text);
}
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
