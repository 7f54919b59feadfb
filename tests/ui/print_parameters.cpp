// Prints the program's parameters as the window program reads them, one per line in brackets:
// the other end of the test of the real Windows command line.
#include <cstdio>

#include "ui/command_line.h"

int main(int argc, char** argv) {
  for (const std::string& parameter : vobisk::ProgramParameters(argc, argv)) std::printf("[%s]\n", parameter.c_str());
  return 0;
}
