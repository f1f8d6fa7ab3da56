#include <cstdio>
int main() {
  std::puts("mirvocfg: the configuration program is not built yet.");
  return 0;
}
