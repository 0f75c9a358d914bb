#include "core/AdviseSink.h"

#include "core/CallLog.h"
#include "core/ComObject.h"
#include "core/ComRef.h"
#include "props/PropValues.h"
#include "tables/Table.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

namespace mapisim {
namespace {

constexpr wchar_t kWindowClass[] = L"MAPISimAdviseSinkWindow";
constexpr UINT kNotifyMessage = WM_APP + 0x4D53;  // lParam: a Posted*
constexpr UINT kCloseMessage = WM_APP + 0x4D54;   // the last wrapper went on another thread

// Pieces of a NotificationCopy.
class OwnedPieces final : public PieceAllocator {
 public:
  explicit OwnedPieces(std::vector<std::unique_ptr<unsigned char[]>>& pieces) : m_pieces(pieces) {}
  SCODE Allocate(size_t cb, void** out) override {
    m_pieces.push_back(std::make_unique<unsigned char[]>(RoundPiece(std::max<size_t>(cb, 1))));
    *out = m_pieces.back().get();
    return S_OK;
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>>& m_pieces;
};

// Notifications on their way to the wrapped sink.
struct Posted {
  explicit Posted(IMAPIAdviseSink* sink) : target(ComRef<IMAPIAdviseSink>::Share(sink)) {}

  ComRef<IMAPIAdviseSink> target;
  NotificationCopy copy;
};

// Deletes the notifications still queued for the window without delivering them.
void DropQueued(HWND window) {
  MSG msg;
  while (PeekMessageW(&msg, window, kNotifyMessage, kNotifyMessage, PM_REMOVE))
    delete reinterpret_cast<Posted*>(msg.lParam);
}

HMODULE ThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &self);
  return self;
}

// The window class lives while one of its windows does.
struct WindowClass {
  std::mutex mutex;
  size_t windows = 0;
};

WindowClass& TheClass() {
  static WindowClass& windowClass = *new WindowClass;
  return windowClass;
}

void CloseSinkWindow(HWND window) {
  DropQueued(window);
  DestroyWindow(window);
  WindowClass& c = TheClass();
  std::lock_guard lock(c.mutex);
  if (--c.windows == 0) UnregisterClassW(kWindowClass, ThisModule());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kNotifyMessage: {
      std::unique_ptr<Posted> posted(reinterpret_cast<Posted*>(lParam));
      posted->target->OnNotify(posted->copy.Count(), posted->copy.Data());
      return 0;
    }
    case kCloseMessage: CloseSinkWindow(window); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

HWND OpenWindow() {
  WindowClass& c = TheClass();
  std::lock_guard lock(c.mutex);
  if (c.windows == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  if (window) {
    ++c.windows;
  } else if (c.windows == 0) {
    UnregisterClassW(kWindowClass, ThisModule());
  }
  return window;
}

// The hidden window of one thread, shared by the wrappers created on it.
class ThreadWindow {
 public:
  ThreadWindow(DWORD thread, HWND window) : m_thread(thread), m_window(window) {}
  ~ThreadWindow() {
    if (GetCurrentThreadId() == m_thread)
      CloseSinkWindow(m_window);
    else
      PostMessageW(m_window, kCloseMessage, 0, 0);  // destroyed by its own thread when it pumps
  }
  ThreadWindow(const ThreadWindow&) = delete;
  ThreadWindow& operator=(const ThreadWindow&) = delete;
  HWND Window() const { return m_window; }

 private:
  DWORD m_thread;
  HWND m_window;
};

struct ThreadWindows {
  std::mutex mutex;
  std::map<DWORD, std::weak_ptr<ThreadWindow>> byThread;
};

ThreadWindows& TheWindows() {
  static ThreadWindows& windows = *new ThreadWindows;
  return windows;
}

std::shared_ptr<ThreadWindow> WindowOfThisThread() {
  ThreadWindows& windows = TheWindows();
  std::lock_guard lock(windows.mutex);
  const DWORD thread = GetCurrentThreadId();
  if (auto existing = windows.byThread[thread].lock()) return existing;
  HWND window = OpenWindow();
  if (!window) return nullptr;
  auto created = std::shared_ptr<ThreadWindow>(new ThreadWindow(thread, window), [](ThreadWindow* w) {
    {
      ThreadWindows& all = TheWindows();
      std::lock_guard inner(all.mutex);
      const auto it = all.byThread.find(GetWindowThreadProcessId(w->Window(), nullptr));
      if (it != all.byThread.end() && it->second.expired()) all.byThread.erase(it);
    }
    delete w;
  });
  windows.byThread[thread] = created;
  return created;
}

class ThreadSink final : public ComObject<IMAPIAdviseSink, kIID_IMAPIAdviseSink> {
 public:
  ThreadSink(IMAPIAdviseSink* target, std::shared_ptr<ThreadWindow> window)
      : ComObject(L"HrThisThreadAdviseSink"),
        m_target(target, L"HrThisThreadAdviseSink target"),
        m_window(std::move(window)) {}

  STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    if (cNotif == 0 || !lpNotifications) return 0;
    auto posted = std::make_unique<Posted>(m_target.get());
    if (FAILED(posted->copy.Copy(cNotif, lpNotifications)) || posted->copy.Count() == 0) return 0;
    if (PostMessageW(m_window->Window(), kNotifyMessage, 0, reinterpret_cast<LPARAM>(posted.get())))
      posted.release();  // the window procedure owns it now
    return 0;
  }

 private:
  ClientRef<IMAPIAdviseSink> m_target;
  std::shared_ptr<ThreadWindow> m_window;
};

}  // namespace

void* NotificationCopy::Piece(const void* from, size_t cb) {
  if (!from) return nullptr;
  OwnedPieces pieces(m_pieces);
  void* out = nullptr;
  pieces.Allocate(cb, &out);
  if (cb) std::memcpy(out, from, cb);
  return out;
}

LPTSTR NotificationCopy::Text(LPTSTR text, bool wide) {
  if (!text) return nullptr;
  const size_t cb = wide ? (std::wcslen(reinterpret_cast<const wchar_t*>(text)) + 1) * sizeof(wchar_t)
                         : std::strlen(reinterpret_cast<const char*>(text)) + 1;
  return static_cast<LPTSTR>(Piece(text, cb));
}

LPSPropTagArray NotificationCopy::Tags(const SPropTagArray* tags) {
  return tags ? static_cast<LPSPropTagArray>(Piece(tags, CbNewSPropTagArray(tags->cValues))) : nullptr;
}

SCODE NotificationCopy::Values(ULONG count, const SPropValue* from, LPSPropValue& to) {
  to = nullptr;
  if (!from) return S_OK;
  OwnedPieces pieces(m_pieces);
  void* array = nullptr;
  pieces.Allocate(count * sizeof(SPropValue), &array);
  to = static_cast<LPSPropValue>(array);
  for (ULONG i = 0; i < count; ++i)
    if (const SCODE sc = CopyValue(from[i], to[i], pieces); FAILED(sc)) return sc;
  return S_OK;
}

SCODE NotificationCopy::CopyOne(const NOTIFICATION& from, NOTIFICATION& to) {
  to = from;
  switch (from.ulEventType) {
    case fnevCriticalError: {
      const ERROR_NOTIFICATION& e = from.info.err;
      to.info.err.lpEntryID = EntryId(e.cbEntryID, e.lpEntryID);
      if (e.lpMAPIError) {
        auto* error = static_cast<LPMAPIERROR>(Piece(e.lpMAPIError, sizeof(MAPIERROR)));
        const bool wide = (e.ulFlags & MAPI_UNICODE) != 0;
        error->lpszError = Text(e.lpMAPIError->lpszError, wide);
        error->lpszComponent = Text(e.lpMAPIError->lpszComponent, wide);
        to.info.err.lpMAPIError = error;
      }
      return S_OK;
    }
    case fnevNewMail: {
      const NEWMAIL_NOTIFICATION& n = from.info.newmail;
      to.info.newmail.lpEntryID = EntryId(n.cbEntryID, n.lpEntryID);
      to.info.newmail.lpParentID = EntryId(n.cbParentID, n.lpParentID);
      to.info.newmail.lpszMessageClass = Text(n.lpszMessageClass, (n.ulFlags & MAPI_UNICODE) != 0);
      return S_OK;
    }
    case fnevObjectCreated:
    case fnevObjectDeleted:
    case fnevObjectModified:
    case fnevObjectMoved:
    case fnevObjectCopied:
    case fnevSearchComplete: {
      const OBJECT_NOTIFICATION& o = from.info.obj;
      to.info.obj.lpEntryID = EntryId(o.cbEntryID, o.lpEntryID);
      to.info.obj.lpParentID = EntryId(o.cbParentID, o.lpParentID);
      to.info.obj.lpOldID = EntryId(o.cbOldID, o.lpOldID);
      to.info.obj.lpOldParentID = EntryId(o.cbOldParentID, o.lpOldParentID);
      to.info.obj.lpPropTagArray = Tags(o.lpPropTagArray);
      return S_OK;
    }
    case fnevTableModified: {
      const TABLE_NOTIFICATION& t = from.info.tab;
      OwnedPieces pieces(m_pieces);
      if (const SCODE sc = CopyValue(t.propIndex, to.info.tab.propIndex, pieces); FAILED(sc)) return sc;
      if (const SCODE sc = CopyValue(t.propPrior, to.info.tab.propPrior, pieces); FAILED(sc)) return sc;
      return Values(t.row.cValues, t.row.lpProps, to.info.tab.row.lpProps);
    }
    case fnevStatusObjectModified: {
      const STATUS_OBJECT_NOTIFICATION& s = from.info.statobj;
      to.info.statobj.lpEntryID = EntryId(s.cbEntryID, s.lpEntryID);
      return Values(s.cValues, s.lpPropVals, to.info.statobj.lpPropVals);
    }
    case fnevExtended:
      to.info.ext.pbEventParameters = static_cast<LPBYTE>(Piece(from.info.ext.pbEventParameters, from.info.ext.cb));
      return S_OK;
    default: return MAPI_E_NO_SUPPORT;  // an unknown kind: left out by Copy
  }
}

SCODE NotificationCopy::Copy(ULONG count, const NOTIFICATION* from) {
  m_items.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    NOTIFICATION copy{};
    const SCODE sc = CopyOne(from[i], copy);
    if (sc == MAPI_E_NO_SUPPORT) continue;
    if (FAILED(sc)) return sc;
    m_items.push_back(copy);
  }
  return S_OK;
}

HRESULT WrapSinkForThisThread(IMAPIAdviseSink* sink, IMAPIAdviseSink** wrapper) {
  std::shared_ptr<ThreadWindow> window = WindowOfThisThread();
  if (!window) return MAPI_E_CALL_FAILED;
  *wrapper = new ThreadSink(sink, std::move(window));
  return S_OK;
}

}  // namespace mapisim

using namespace mapisim;

extern "C" HRESULT WINAPI HrThisThreadAdviseSink(LPMAPIADVISESINK lpAdviseSink, LPMAPIADVISESINK* lppAdviseSink) {
  CallScope call(L"HrThisThreadAdviseSink", 0);
  if (lppAdviseSink) *lppAdviseSink = nullptr;
  if (call.TakeFault()) return call.Result();
  if (!lpAdviseSink || !lppAdviseSink) return call.Return(MAPI_E_INVALID_PARAMETER);
  return call.Return(WrapSinkForThisThread(lpAdviseSink, lppAdviseSink));
}
