// A small MAPI client for the whole-process tests: starts MAPI through the library's binding,
// takes one MAPI block and ends as its argument says:
//   clean      frees the block, then MAPIUninitialize
//   leak       MAPIUninitialize with the block still taken
//   no-uninit  frees the block and ends without MAPIUninitialize
// Prints the result of MAPIInitialize ("MAPIInitialize: 0x........").
#include "ExtendedMAPI.h"

#include <cstdio>
#include <cstring>

using namespace Corvane;

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "clean") != 0 && std::strcmp(mode, "leak") != 0 && std::strcmp(mode, "no-uninit") != 0) {
    std::fprintf(stderr, "usage: mapi-probe clean|leak|no-uninit\n");
    return 2;
  }
  EnsureMAPILoaded();
  const HRESULT hr = MAPI::MAPIInitialize(nullptr);
  std::printf("MAPIInitialize: 0x%08lX\n", static_cast<unsigned long>(hr));
  if (FAILED(hr)) return 1;
  void* block = nullptr;
  if (FAILED(MAPI::MAPIAllocateBuffer(16, &block))) return 1;
  if (std::strcmp(mode, "leak") != 0) MAPI::MAPIFreeBuffer(block);
  if (std::strcmp(mode, "no-uninit") != 0) MAPI::MAPIUninitialize();
  return 0;
}
