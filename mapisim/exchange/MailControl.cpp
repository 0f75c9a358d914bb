// The control API of a profile's mailbox (MAPISimControl.h): a message arriving in it, and the user's
// rights on one of its folders changed as an administrator changes them.
#include "MAPISimControl.h"

#include "exchange/Delivery.h"
#include "core/SimState.h"

#include <algorithm>
#include <string>

using namespace mapisim;

extern "C" {

HRESULT MAPISimDeliverMessage(const wchar_t* profile, const wchar_t* subject, const wchar_t* senderName,
                              const wchar_t* senderAddress) {
  if (!profile || !subject) return E_INVALIDARG;
  const std::wstring directory = ResolveDataDirectory(DataDirectory());
  StoreConfig store;
  if (const Outcome found = ProfileMailbox(directory, profile, store); !found.Ok()) return found.hr;
  IncomingMessage message;
  message.subject = subject;
  message.senderName = senderName ? senderName : L"";
  message.senderAddress = senderAddress ? senderAddress : L"";
  DeliveryResult result;
  return DeliverToInbox(store, message, result).hr;
}

HRESULT MAPISimSetFolderReadOnly(const wchar_t* profile, const wchar_t* folderPath, BOOL readOnly) {
  if (!profile || !folderPath) return E_INVALIDARG;
  StoreConfig store;
  if (const Outcome found = ProfileMailbox(ResolveDataDirectory(DataDirectory()), profile, store); !found.Ok())
    return found.hr;
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::Open(store.dataDirectory, store.fileName, mailbox); !opened.Ok())
    return opened.hr;
  const std::wstring path = folderPath;
  return mailbox
      ->Change([&](MailboxContent& content) -> Outcome {
        uint32_t folder = kRootFolder;
        for (size_t start = 0; start <= path.size();) {
          const size_t end = std::min(path.find(L'\\', start), path.size());
          if (end > start) {
            const MailboxObject* child = content.ChildNamed(folder, path.substr(start, end - start));
            if (!child) return {MAPI_E_NOT_FOUND, L"no folder '" + path + L"'"};
            folder = child->number;
          }
          start = end + 1;
        }
        content.Find(folder)->readOnly = readOnly != FALSE;
        return {};
      })
      .hr;
}

}  // extern "C"
