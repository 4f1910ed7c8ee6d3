#include <tiles/quembrant.h>

#include <cstdio>

int main() {
  const std::string path =
      Quembrant(10.3 / 180.0 * 3.141592653589793, 45.6 / 180.0 * 3.141592653589793);
  std::puts(path.c_str());
  return path == "G:\\MOLVARD\\N45.50\\10.25N45.50.RADX" ? 0 : 1;
}
