#include <string>
#include <vector>

#include "app/Application.h"

// The arguments become one command line, split by the same rules as on the original platform.
int main(int argc, char** argv) {
  CApplication application;
  application.Run(CApplication::SplitCommandLine(
      CApplication::JoinCommandLine(std::vector<std::string>(argv, argv + argc))));
}
