// Lower-cases (or, given "upper", upper-cases) each line of standard input with the
// Windows build's case mapping and writes the result as one line, so the Wine tier can
// compare it with ICU's.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "velmora/case_mapping.hpp"

int main(int argc, char** argv) {
  const bool upper = argc > 1 && std::string(argv[1]) == "upper";
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  for (std::string line; std::getline(std::cin, line);)
    std::cout << (upper ? velmora::upper_case_full(line) : velmora::lower_case_full(line)) << '\n';
  std::cout.flush();
}
