// Stands for an application that plays audio, for the Wine tier: the tests copy it under
// the file names they need and name its process in the stand-in's audio sessions. It
// prints "pid N" and lives until its standard input ends.

#include <windows.h>

#include <cstdio>

int main() {
  std::printf("pid %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
