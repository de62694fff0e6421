// Prints where to click the panel's switches, one "NAME<tab>X<tab>Y" line each, for scripts that
// drive the running program (scripts/soak).
#include <iostream>

#include "src/panel/PanelSpots.h"

int main() {
  for (const auto& [name, spot] : panel_spots::all())
    std::cout << name << '\t' << spot.x << '\t' << spot.y << '\n';
  return std::cout ? 0 : 1;
}
