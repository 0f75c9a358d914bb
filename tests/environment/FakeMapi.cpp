// Stands in for a mail client's MAPI library: loads (and carries a version resource), or, built
// with CORVANE_FAKE_MAPI_INIT_FAILS, refuses to initialise.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD AReason, LPVOID) {
#ifdef CORVANE_FAKE_MAPI_INIT_FAILS
  return AReason != DLL_PROCESS_ATTACH;
#else
  (void)AReason;
  return TRUE;
#endif
}
