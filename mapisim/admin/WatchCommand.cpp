#include "admin/WatchCommand.h"

#include "admin/Console.h"
#include "admin/SimulatorDll.h"
#include "core/Text.h"
#include "exchange/Delivery.h"
#include "store/EntryIds.h"
#include "store/Mailbox.h"

#include <atomic>
#include <optional>

namespace mapisim::admin {
namespace {

// {00020302-0000-0000-C000-000000000046}
constexpr IID kAdviseSinkIid = {0x00020302, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  g_stop = true;
  return TRUE;
}

const wchar_t* EventName(ULONG type) {
  switch (type) {
    case fnevCriticalError: return L"critical error";
    case fnevNewMail: return L"new mail";
    case fnevObjectCreated: return L"created";
    case fnevObjectDeleted: return L"deleted";
    case fnevObjectModified: return L"modified";
    case fnevObjectMoved: return L"moved";
    case fnevObjectCopied: return L"copied";
    case fnevSearchComplete: return L"search complete";
    case fnevStatusObjectModified: return L"status object modified";
    case fnevExtended: return L"extended";
    default: return L"unknown";
  }
}

// Prints each notification with the names the mailbox's file gives its objects.
class PrintingSink final : public IMAPIAdviseSink {
 public:
  PrintingSink(StoreConfig store, std::shared_ptr<Mailbox> mailbox)
      : m_store(std::move(store)), m_mailbox(std::move(mailbox)) {}
  STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kAdviseSinkIid) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on RunWatch's stack

  STDMETHODIMP_(ULONG) OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    m_mailbox->Refresh();
    const std::shared_ptr<const MailboxContent> content = m_mailbox->Content();
    for (ULONG i = 0; i < cNotif; ++i) PrintOut(Line(*content, lpNotifications[i]));
    return 0;
  }

 private:
  // "message "Subject"" or "folder "Inbox"" for an id of the store; its bytes' length otherwise.
  std::wstring Name(const MailboxContent& content, ULONG cb, const ENTRYID* id) const {
    ObjectKind kind{};
    uint32_t number = 0;
    if (!id || !ParseObjectEntryId(m_store, reinterpret_cast<const BYTE*>(id), cb, kind, number))
      return L"(an id of " + std::to_wstring(cb) + L" bytes)";
    const MailboxObject* object = content.Find(number);
    if (!object) return std::wstring(kind == ObjectKind::Folder ? L"folder #" : L"message #") + std::to_wstring(number);
    if (kind == ObjectKind::Folder) return L"folder \"" + DisplayNameOf(*object) + L"\"";
    const SPropValue* subject = object->props.ValueOf(PR_SUBJECT_W);
    return L"message \"" + std::wstring(subject ? subject->Value.lpszW : L"") + L"\"";
  }

  std::wstring Text(const void* text, ULONG flags) const {
    if (!text) return {};
    return (flags & MAPI_UNICODE) ? std::wstring(static_cast<const wchar_t*>(text))
                                  : FromCodePage(static_cast<const char*>(text), CP_ACP);
  }

  std::wstring Line(const MailboxContent& content, const NOTIFICATION& n) const {
    std::wstring line = EventName(n.ulEventType);
    switch (n.ulEventType) {
      case fnevNewMail:
        return line + L": " + Name(content, n.info.newmail.cbEntryID, n.info.newmail.lpEntryID) + L" (" +
               Text(n.info.newmail.lpszMessageClass, n.info.newmail.ulFlags) + L") in " +
               Name(content, n.info.newmail.cbParentID, n.info.newmail.lpParentID);
      case fnevObjectCreated:
      case fnevObjectDeleted:
      case fnevObjectModified:
      case fnevObjectMoved:
      case fnevObjectCopied:
      case fnevSearchComplete: {
        const OBJECT_NOTIFICATION& o = n.info.obj;
        line += L": " + Name(content, o.cbEntryID, o.lpEntryID) + L" in " + Name(content, o.cbParentID, o.lpParentID);
        if (o.lpOldParentID) line += L", from " + Name(content, o.cbOldParentID, o.lpOldParentID);
        if (o.lpPropTagArray) line += L", " + std::to_wstring(o.lpPropTagArray->cValues) + L" properties changed";
        return line;
      }
      case fnevCriticalError: {
        const ERROR_NOTIFICATION& e = n.info.err;
        line += L": " + Hex(static_cast<uint32_t>(e.scode));
        if (e.lpMAPIError) line += L" " + Text(e.lpMAPIError->lpszError, e.ulFlags);
        return line;
      }
      case fnevExtended: return line + L": event " + Hex(n.info.ext.ulEvent);
      default: return line;
    }
  }

  StoreConfig m_store;
  std::shared_ptr<Mailbox> m_mailbox;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

int RunWatch(const std::vector<std::wstring>& args) {
  const wchar_t* usage = L"watch PROFILE [--seconds N] [--data DIR]";
  std::wstring profile, data;
  std::optional<ULONGLONG> seconds;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == L"--data" || args[i] == L"--seconds") && i + 1 < args.size()) {
      if (args[i] == L"--data")
        data = args[++i];
      else
        seconds = std::wcstoull(args[++i].c_str(), nullptr, 10);
    } else if (!args[i].starts_with(L"--") && profile.empty()) {
      profile = args[i];
    } else {
      PrintErr(std::wstring(L"mapisim-admin: usage: ") + usage);
      return 1;
    }
  }
  if (profile.empty()) {
    PrintErr(std::wstring(L"mapisim-admin: usage: ") + usage);
    return 1;
  }
  const auto failed = [](const std::wstring& what, HRESULT hr) {
    PrintErr(L"mapisim-admin: " + what + L" (" + Hex(static_cast<uint32_t>(hr)) + L")");
    return 1;
  };
  const std::wstring directory = ResolveDataDirectory(data);
  StoreConfig store;
  if (const Outcome found = ProfileMailbox(directory, profile, store); !found.Ok())
    return failed(found.message, found.hr);
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::Open(store.dataDirectory, store.fileName, mailbox); !opened.Ok())
    return failed(opened.message, opened.hr);

  const SimulatorLogon logon(profile, data.empty() ? std::wstring() : directory);
  IMAPISession* session = logon.Session();
  if (!session) return failed(logon.Error(), logon.Result());
  PrintingSink sink(store, mailbox);
  std::vector<BYTE> id = StoreEntryId(store);
  constexpr ULONG kStoreEvents = fnevNewMail | fnevObjectCreated | fnevObjectDeleted | fnevObjectModified |
                                 fnevObjectMoved | fnevObjectCopied | fnevSearchComplete | fnevCriticalError;
  ULONG_PTR storeConnection = 0, sessionConnection = 0;
  HRESULT advised = session->Advise(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), kStoreEvents,
                                    &sink, reinterpret_cast<ULONG*>(&storeConnection));
  if (SUCCEEDED(advised))
    advised = session->Advise(0, nullptr, fnevCriticalError | fnevExtended | fnevStatusObjectModified, &sink,
                              reinterpret_cast<ULONG*>(&sessionConnection));
  int exitCode = 0;
  if (FAILED(advised)) {
    exitCode = failed(L"Advise failed", advised);
  } else {
    PrintOut(L"Watching " + store.displayName + L" (profile '" + profile + L"'); Ctrl+C stops.");
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const ULONGLONG end = seconds ? GetTickCount64() + *seconds * 1000 : ~ULONGLONG{0};
    // Notifications arrive on the simulator's threads; this one only waits.
    while (!g_stop && GetTickCount64() < end) Sleep(50);
  }
  if (sessionConnection) session->Unadvise(static_cast<ULONG>(sessionConnection));
  if (storeConnection) session->Unadvise(static_cast<ULONG>(storeConnection));
  return exitCode;
}

}  // namespace mapisim::admin
