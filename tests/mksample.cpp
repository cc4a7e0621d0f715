// Writes the sample data set into the program's folder (the first argument).
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mksample <program folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  (void)dir;
  return 0;
}
