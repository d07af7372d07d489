// Prints the settings reference of the registered processor types (docs/settings.md):
//   cmake --build build --target settings_reference
//   build/internal/settingsref/settings_reference > docs/settings.md
// (from the repository's root: the example requests it sends name their files from there).
// With --readme FILE it writes the processor table of FILE (README.md) again instead, in place.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "internal/factories/factories.h"
#include "internal/settingsref/reference.h"

namespace settingsref = morvex::internal::settingsref;

namespace {

int writeReadmeTable(const char* path) {
  std::ostringstream text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "settings_reference: " << path << " cannot be read\n";
      return 1;
    }
    text << in.rdbuf();
  }
  auto updated = settingsref::withReadmeTable(
      text.str(), settingsref::readmeTable(morvex::internal::factories::registeredProcessors()));
  if (!updated.ok()) {
    std::cerr << "settings_reference: " << path << ": " << updated.error().text() << "\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *updated;
  out.close();
  if (!out) {
    std::cerr << "settings_reference: " << path << " cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--readme") == 0) return writeReadmeTable(argv[2]);
  if (argc != 1) {
    std::cerr << "usage: settings_reference [--readme README.md]\n";
    return 2;
  }
  // The examples name the files they read from the repository's root.
  if (!std::filesystem::is_directory("docs/examples")) {
    std::cerr << "settings_reference: run it from the repository's root (docs/examples is not "
                 "here)\n";
    return 1;
  }
  auto text = settingsref::registeredSettingsReference();
  if (!text.ok()) {
    std::cerr << "settings_reference: " << text.error().text() << "\n";
    return 1;
  }
  std::cout << *text;
  return std::cout.good() ? 0 : 1;
}
