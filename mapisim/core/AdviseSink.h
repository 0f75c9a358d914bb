// HrThisThreadAdviseSink: an advise sink that hands notifications to another sink on the thread
// that created it. OnNotify, called on any thread, deep-copies the notifications and posts them to a
// hidden window of the creating thread; the wrapped sink's OnNotify runs when that thread pumps
// messages (PeekMessage/GetMessage and DispatchMessage).
#pragma once

#include "core/SimMAPI.h"

#include <memory>
#include <vector>

namespace mapisim {

// A deep copy of notifications in memory of its own.
class NotificationCopy {
 public:
  // Notifications of an unknown kind are left out: their content cannot be copied.
  SCODE Copy(ULONG count, const NOTIFICATION* from);
  ULONG Count() const { return static_cast<ULONG>(m_items.size()); }
  NOTIFICATION* Data() { return m_items.empty() ? nullptr : m_items.data(); }

 private:
  void* Piece(const void* from, size_t cb);
  LPENTRYID EntryId(ULONG cb, const ENTRYID* id) { return static_cast<LPENTRYID>(Piece(id, id ? cb : 0)); }
  LPTSTR Text(LPTSTR text, bool wide);
  LPSPropTagArray Tags(const SPropTagArray* tags);
  SCODE Values(ULONG count, const SPropValue* from, LPSPropValue& to);
  SCODE CopyOne(const NOTIFICATION& from, NOTIFICATION& to);

  std::vector<std::unique_ptr<unsigned char[]>> m_pieces;
  std::vector<NOTIFICATION> m_items;
};

// The wrapper sink for the calling thread (creating its hidden window on first use).
HRESULT WrapSinkForThisThread(IMAPIAdviseSink* sink, IMAPIAdviseSink** wrapper);

}  // namespace mapisim
