// How much memory reading one tab-link frame takes, counted by this program's own
// operator new: a program of its own, so that no other test shares the counting.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "browser_tabs/frame.hpp"
#include "browser_tabs/tabs_state.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_new(std::size_t n) {
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + kHeader;
}

void counted_delete(void* q) noexcept {
  if (!q) return;
  void* p = static_cast<char*>(q) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted_new(n);
}
void* operator new[](std::size_t n) {
  return counted_new(n);
}
// The library's temporary buffers (stable_sort) come from the nothrow forms: they must
// be counted the same way, or a sanitizer's own nothrow new meets this delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  counted_delete(p);
}
void operator delete(void* p) noexcept {
  counted_delete(p);
}
void operator delete[](void* p) noexcept {
  counted_delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_delete(p);
}

namespace tunedock::browser_tabs {
namespace {

// The most memory in use at once while reading and handling one frame, beyond what was
// in use before.
std::size_t peak_while_handling(const std::string& text) {
  TabsState state;
  const auto conn = register_connection(state, std::make_shared<Outbox>());
  const std::size_t before = g_live.load();
  g_peak.store(before);
  {
    auto frame = read_frame(text);
    if (frame) handle_frame(state, conn, *frame);
  }
  return g_peak.load() - before;
}

std::string repeated(const std::string& head, const std::string& item, std::size_t bytes,
                     const std::string& tail) {
  std::string s = head;
  s.reserve(bytes + tail.size() + item.size() + 1);
  while (s.size() < bytes) {
    s += item;
    s += ',';
  }
  s += item;
  return s + tail;
}

// A frame of a few megabytes made of the smallest values takes memory in proportion to
// its size with a small factor, whatever its shape and whether it is a frame at all.
TEST(FrameMemory, ProportionalToTheFrame) {
  constexpr std::size_t kBytes = 4 << 20;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"array of zeros", repeated("[", "0", kBytes, "]")},
      {"payload of zeros", repeated(R"({"type":"x","payload":[)", "0", kBytes, "]}")},
      {"report of empty lists",
       repeated(R"({"type":"media.tabs","payload":{"tabs":[)", "[]", kBytes, "]}}")},
      {"report of small objects",
       repeated(R"({"type":"media.tabs","payload":{"tabs":[)", R"({"a":0})", kBytes, "]}}")},
      {"object of many keys",
       [] {
         std::string s = R"({"type":"x","payload":{)";
         for (int k = 0; s.size() < kBytes; ++k) s += "\"" + std::to_string(k) + "\":0,";
         return s + "\"end\":0}}";
       }()},
  };
  for (const auto& c : cases) {
    const std::size_t peak = peak_while_handling(c.text);
    EXPECT_LE(peak, 5 * c.text.size())
        << c.name << ": " << peak << " bytes for a frame of " << c.text.size();
  }
}

}  // namespace
}  // namespace tunedock::browser_tabs
