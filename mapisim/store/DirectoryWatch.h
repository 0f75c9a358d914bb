// A thread that runs a callback whenever a file in one directory is written, created, renamed or
// deleted (FindFirstChangeNotificationW), so that what another process writes to a data directory
// reaches this process's subscribers without any call of theirs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace mapisim {

class DirectoryWatch {
 public:
  // Starts watching; Ok() is false when the directory cannot be watched.
  DirectoryWatch(const std::wstring& directory, std::function<void()> onChange);
  // Stops the thread (and waits for it, unless it is the thread that destroys the watch).
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  bool Ok() const { return m_thread.joinable(); }

 private:
  struct Handles;  // shared with the thread, which may outlive the watch
  std::shared_ptr<Handles> m_handles;
  std::thread m_thread;
};

}  // namespace mapisim
