// Lower-cases each line of standard input with the Windows build's lower_utf8 and writes
// the result as one line, so the Wine tier can compare it with ICU's.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/lower_case.hpp"

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  for (std::string line; std::getline(std::cin, line);)
    std::cout << tabferry::lower_utf8(line) << '\n';
  std::cout.flush();
}
