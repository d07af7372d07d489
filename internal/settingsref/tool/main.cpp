// Prints the settings reference of the registered processor types (docs/settings.md):
//   cmake --build build --target settings_reference
//   build/internal/settingsref/settings_reference > docs/settings.md
#include <cstdio>
#include <iostream>

#include "internal/settingsref/reference.h"

int main() {
  auto text = morvex::internal::settingsref::registeredSettingsReference();
  if (!text.ok()) {
    std::cerr << "settings_reference: " << text.error().text() << "\n";
    return 1;
  }
  std::cout << *text;
  return std::cout.good() ? 0 : 1;
}
