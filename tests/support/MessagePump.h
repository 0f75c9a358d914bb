// The message loop of a test thread: notifications wrapped by HrThisThreadAdviseSink (the
// library's and the simulator's own) arrive as posted messages and run when the thread pumps.
#pragma once

#include <windows.h>

namespace CorvaneTest {

// Dispatches every message waiting for this thread.
inline void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Pumps until ADone holds or ATimeoutMs passes. A message posted by another thread may reach this
// thread's queue a moment after the poster returns (it goes through the window server).
template <class TDone>
bool PumpUntil(TDone ADone, DWORD ATimeoutMs = 5000) {
  const ULONGLONG end = ::GetTickCount64() + ATimeoutMs;
  for (;;) {
    Pump();
    if (ADone()) return true;
    if (::GetTickCount64() >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

}  // namespace CorvaneTest
