#include "store/DirectoryWatch.h"

#include <windows.h>

namespace mapisim {

struct DirectoryWatch::Handles {
  HANDLE change = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;  // set to end the thread
  std::function<void()> onChange;
  ~Handles() {
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    if (stop) CloseHandle(stop);
  }
};

DirectoryWatch::DirectoryWatch(const std::wstring& directory, std::function<void()> onChange)
    : m_handles(std::make_shared<Handles>()) {
  constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE;
  m_handles->onChange = std::move(onChange);
  m_handles->change = FindFirstChangeNotificationW(directory.c_str(), FALSE, kFilter);
  if (m_handles->change == INVALID_HANDLE_VALUE) return;
  m_handles->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_handles->stop) return;
  m_thread = std::thread([handles = m_handles] {
    for (;;) {
      HANDLE wait[] = {handles->stop, handles->change};
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      handles->onChange();
      if (WaitForSingleObject(handles->stop, 0) == WAIT_OBJECT_0 || !FindNextChangeNotification(handles->change))
        return;
    }
  });
}

DirectoryWatch::~DirectoryWatch() {
  if (!m_thread.joinable()) return;
  SetEvent(m_handles->stop);
  // A subscriber that closes its connection from inside a notification runs on this very thread:
  // it ends when the callback returns, keeping the handles until then.
  if (m_thread.get_id() == std::this_thread::get_id())
    m_thread.detach();
  else
    m_thread.join();
}

}  // namespace mapisim
