// The control API of mail delivery (MAPISimControl.h): a message arriving in a profile's mailbox.
#include "MAPISimControl.h"

#include "exchange/Delivery.h"
#include "core/SimState.h"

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

}  // extern "C"
