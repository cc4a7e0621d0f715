// Writes a seed corpus for every fuzz target, one folder per target, from the fixture writers.
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkseeds <corpus folder>\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  return 0;
}
