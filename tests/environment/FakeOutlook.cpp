// Stands in for an installed OUTLOOK.EXE: carries a version resource and, when started, runs until
// its standard input is closed.
#include <windows.h>

int main() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD read = 0;
  while (::ReadFile(input, buffer, sizeof(buffer), &read, nullptr) && read != 0) continue;
  return 0;
}
