#include <cstdio>

int main() {
  std::puts("Quillmere 1.2: the door kit is being built; the door itself does not start yet.");
  return 0;
}
