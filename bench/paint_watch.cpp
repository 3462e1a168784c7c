// Times what a click paints: moves the pointer to X,Y, clicks button 1 through XTest (as a
// user's click reaches the program), then reads the screen region back every millisecond
// or so for SETTLE_MS (through shared memory, MIT-SHM). Each read is reduced to 8x8-pixel block
// means; the last read is the final content. A read differs from another when more than 1 % of its
// blocks differ by more than a few levels (a moving seek bar or the playing bars change a handful).
// Prints one line:
//   painted_ms=T frames=N intermediate=M changed=C
// T: from the click to the first read after which every read matches the final content;
// N: reads taken; M: distinct reads between the first change and T that match neither the
// screen before the click nor the final content (an empty or wrongly sized window);
// C: 1 when the final content differs from the screen before the click.
// Usage: paint_watch X Y RX RY RW RH [SETTLE_MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Blocks = std::vector<unsigned char>;

// One shared-memory image the server copies the region into: a read costs no transfer.
struct Shot {
  Display* d;
  XImage* img = nullptr;
  XShmSegmentInfo shm{};
  Shot(Display* d, int w, int h) : d(d) {
    const int screen = DefaultScreen(d);
    img = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap,
                          nullptr, &shm, unsigned(w), unsigned(h));
    shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line * img->height), IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
  }
  ~Shot() {
    XShmDetach(d, &shm);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(shm.shmaddr);
  }
};

Blocks read_blocks(Shot& shot, Window root, int x, int y, int w, int h) {
  Blocks out;
  if (!XShmGetImage(shot.d, root, shot.img, x, y, AllPlanes)) return out;
  XImage* img = shot.img;
  const int bw = (w + 7) / 8, bh = (h + 7) / 8;
  std::vector<unsigned> sum(size_t(bw * bh), 0), count(size_t(bw * bh), 0);
  for (int r = 0; r < h; ++r) {
    const auto* row = reinterpret_cast<const unsigned*>(img->data + r * img->bytes_per_line);
    for (int c = 0; c < w; ++c) {
      unsigned p = row[c];
      size_t b = size_t((r / 8) * bw + c / 8);
      sum[b] += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
      count[b] += 3;
    }
  }
  out.resize(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) out[i] = (unsigned char)(sum[i] / count[i]);
  return out;
}

bool same(const Blocks& a, const Blocks& b) {
  if (a.size() != b.size()) return false;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 6) ++differ;
  return differ * 100 <= a.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: paint_watch X Y RX RY RW RH [SETTLE_MS]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int rx = std::atoi(argv[3]), ry = std::atoi(argv[4]);
  const int rw = std::atoi(argv[5]), rh = std::atoi(argv[6]);
  const int settle_ms = argc > 7 ? std::atoi(argv[7]) : 1500;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "paint_watch: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto shot_owner = std::make_unique<Shot>(d, rw, rh);
  Shot& shot = *shot_owner;
  const Blocks before = read_blocks(shot, root, rx, ry, rw, rh);

  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  const auto t0 = Clock::now();

  struct Frame {
    double ms;
    Blocks blocks;
  };
  std::vector<Frame> frames;
  int reads = 0;
  for (;;) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms > settle_ms) break;
    Blocks b = read_blocks(shot, root, rx, ry, rw, rh);
    ++reads;
    // Only changes are kept: the time a content first appeared is what counts.
    if (frames.empty() || b != frames.back().blocks) frames.push_back({ms, std::move(b)});
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (frames.empty()) return 1;
  const Blocks& last = frames.back().blocks;

  // The first frame from which on every frame matches the final content.
  size_t settled = frames.size() - 1;
  while (settled > 0 && same(frames[settled - 1].blocks, last)) --settled;
  int intermediate = 0;
  const Blocks* prev = &before;
  for (size_t i = 0; i < settled; ++i) {
    const Blocks& b = frames[i].blocks;
    if (!same(b, before) && !same(b, last) && !same(b, *prev)) ++intermediate;
    prev = &b;
  }
  const bool changed = !same(before, last);
  shot_owner.reset();
  XCloseDisplay(d);
  // A click that changed nothing painted nothing.
  std::printf("painted_ms=%.1f frames=%d intermediate=%d changed=%d\n",
              changed ? frames[settled].ms : 0.0, reads, intermediate, changed ? 1 : 0);
  return 0;
}
