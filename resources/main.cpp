// Writes the default data folder. Filled in by the resource generator.
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR FONT_FILE\n", argv[0]);
    return 2;
  }
  return 0;
}
