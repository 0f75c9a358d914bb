// send: a message from a profile's mailbox, submitted as a client submits it (IMessage::SubmitMessage
// through the simulator's DLL), so that delivery inside the organisation can be watched from a shell.
#include "admin/Console.h"
#include "admin/MailArguments.h"
#include "admin/MailCommands.h"
#include "admin/SimulatorDll.h"
#include "exchange/Delivery.h"
#include "exchange/FolderTables.h"
#include "exchange/Submission.h"
#include "session/AddressIds.h"

#include <algorithm>

namespace mapisim::admin {
namespace {

// One recipient as the message carries it, and what the server will do with it.
struct Addressee {
  LONG type = MAPI_TO;
  std::wstring name, addressType, address;
  std::vector<BYTE> entryId;
  std::wstring shown;  // the address a person knows (SMTP)
  std::wstring fate;
};

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         CompareStringOrdinal(text.c_str() + text.size() - suffix.size(), static_cast<int>(suffix.size()),
                              suffix.c_str(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

// A user of the organisation (alias, SMTP address or name) as an EX recipient from the address book;
// another e-mail address as an SMTP one-off. Anything else is refused with `why`.
std::optional<Addressee> Resolve(const std::wstring& entry, LONG type, std::wstring& why) {
  Addressee to;
  to.type = type;
  if (const MailboxUser* user = FindUser(entry)) {
    to.name = user->displayName;
    to.addressType = L"EX";
    to.address = user->legacyDN;
    to.entryId = AddressBookEntryId(user->legacyDN);
    to.shown = user->smtpAddress;
    to.fate = L"delivered to " + user->displayName;
    return to;
  }
  if (entry.find(L'@') == std::wstring::npos || entry.find_first_of(L" <>;") != std::wstring::npos) {
    why = L"'" + entry + L"' is neither a user of the organisation nor an e-mail address";
    return std::nullopt;
  }
  to.name = to.address = to.shown = entry;
  to.addressType = L"SMTP";
  to.entryId = OneOffEntryId({entry, L"SMTP", entry, true});
  to.fate = EndsWithIgnoringCase(entry, std::wstring(L"@") + kOrganisationDomain)
                ? L"no such user in the organisation, reported undeliverable"
                : L"leaves the organisation";
  return to;
}

// The recipients of --to, --cc and --bcc ("A; B"), in that order.
Outcome Addressees(const MailArguments& arguments, std::vector<Addressee>& out) {
  const std::pair<const wchar_t*, LONG> lists[] = {{L"--to", MAPI_TO}, {L"--cc", MAPI_CC}, {L"--bcc", MAPI_BCC}};
  for (const auto& [option, type] : lists) {
    const std::wstring list = arguments.Option(option);
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(L';', start), list.size());
      const std::wstring entry = Trimmed(list.substr(start, end - start));
      start = end + 1;
      if (entry.empty()) continue;
      std::wstring why;
      const std::optional<Addressee> resolved = Resolve(entry, type, why);
      if (!resolved) return {MAPI_E_NOT_FOUND, why};
      out.push_back(*resolved);
    }
  }
  if (out.empty()) return {MAPI_E_NO_RECIPIENTS, L"the message has no recipients"};
  return {};
}

std::wstring TypeName(LONG type) { return type == MAPI_TO ? L"To" : type == MAPI_CC ? L"Cc" : L"Bcc"; }

// The value points into `text`, which must outlive it (a temporary is refused).
SPropValue Text(ULONG tag, const std::wstring& text) {
  SPropValue value{tag, 0, {}};
  value.Value.lpszW = const_cast<wchar_t*>(text.c_str());
  return value;
}
SPropValue Text(ULONG tag, std::wstring&& text) = delete;

SPropValue Bytes(ULONG tag, std::vector<BYTE>& bytes) {
  SPropValue value{tag, 0, {}};
  value.Value.bin = SBinary{static_cast<ULONG>(bytes.size()), bytes.data()};
  return value;
}

// A failed call as its object's GetLastError explains it.
template <class T>
Outcome Called(const SimulatorLogon& logon, T& object, HRESULT hr, const wchar_t* what) {
  if (SUCCEEDED(hr)) return {};
  const std::wstring text = logon.ErrorText(object, hr);
  return {hr, text.empty() ? std::wstring(what) + L" failed" : text};
}

// Creates the message in the Outbox, as a client does, with a copy kept in Sent Items (or none when
// the store has no such folder), and submits it.
Outcome Submit(const SimulatorLogon& logon, const StoreConfig& store, const MailboxContent& content,
               const std::wstring& subject, const std::wstring& body, std::vector<Addressee>& to) {
  std::vector<BYTE> storeId = StoreEntryId(store);
  IMAPISession& session = *logon.Session();
  ComRef<IMsgStore> msgStore;
  if (Outcome o = Called(
          logon, session,
          session.OpenMsgStore(0, static_cast<ULONG>(storeId.size()), reinterpret_cast<LPENTRYID>(storeId.data()),
                               nullptr, MDB_WRITE | MDB_NO_DIALOG, msgStore.put()),
          L"IMAPISession::OpenMsgStore");
      !o.Ok())
    return o;
  const SPropValue* outboxId = content.storeProps.ValueOf(PR_IPM_OUTBOX_ENTRYID);
  if (!outboxId) return {MAPI_E_NOT_FOUND, L"the store '" + store.displayName + L"' has no Outbox"};
  ULONG type = 0;
  ComRef<IUnknown> opened;
  if (Outcome o =
          Called(logon, *msgStore.get(),
                 msgStore->OpenEntry(outboxId->Value.bin.cb, reinterpret_cast<LPENTRYID>(outboxId->Value.bin.lpb),
                                     nullptr, MAPI_MODIFY, &type, opened.put()),
                 L"IMsgStore::OpenEntry");
      !o.Ok())
    return o;
  ComRef<IMessage> message;
  IMAPIFolder& folder = *static_cast<IMAPIFolder*>(opened.get());
  if (Outcome o = Called(logon, folder, folder.CreateMessage(nullptr, 0, message.put()), L"IMAPIFolder::CreateMessage");
      !o.Ok())
    return o;
  const std::wstring messageClass = L"IPM.Note";
  std::vector<SPropValue> props{Text(PR_MESSAGE_CLASS_W, messageClass), Text(PR_SUBJECT_W, subject)};
  if (!body.empty()) props.push_back(Text(PR_BODY_W, body));
  std::vector<BYTE> sentId;
  if (const SPropValue* sent = content.storeProps.ValueOf(PR_IPM_SENTMAIL_ENTRYID)) {
    sentId.assign(sent->Value.bin.lpb, sent->Value.bin.lpb + sent->Value.bin.cb);
    props.push_back(Bytes(PR_SENTMAIL_ENTRYID, sentId));
  } else {
    SPropValue drop{PR_DELETE_AFTER_SUBMIT, 0, {}};
    drop.Value.b = TRUE;
    props.push_back(drop);
  }
  if (Outcome o =
          Called(logon, *message.get(), message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr),
                 L"IMessage::SetProps");
      !o.Ok())
    return o;
  std::vector<std::vector<SPropValue>> rows;
  for (Addressee& each : to) {
    SPropValue kind{PR_RECIPIENT_TYPE, 0, {}};
    kind.Value.l = each.type;
    rows.push_back({kind, Text(PR_DISPLAY_NAME_W, each.name), Text(PR_ADDRTYPE_W, each.addressType),
                    Text(PR_EMAIL_ADDRESS_W, each.address), Bytes(PR_ENTRYID, each.entryId)});
  }
  std::vector<BYTE> listBytes(CbNewADRLIST(rows.size()));
  ADRLIST* list = reinterpret_cast<ADRLIST*>(listBytes.data());
  list->cEntries = static_cast<ULONG>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    list->aEntries[i] = ADRENTRY{0, static_cast<ULONG>(rows[i].size()), rows[i].data()};
  if (Outcome o =
          Called(logon, *message.get(), message->ModifyRecipients(MODRECIP_ADD, list), L"IMessage::ModifyRecipients");
      !o.Ok())
    return o;
  return Called(logon, *message.get(), message->SubmitMessage(0), L"IMessage::SubmitMessage");
}

}  // namespace

int RunSend(const std::vector<std::wstring>& args) {
  const wchar_t* usage =
      L"send PROFILE --to \"A;B\" [--cc \"C\"] [--bcc \"D\"] --subject TEXT [--body TEXT] [--data DIR]";
  auto parsed = ParseMailArguments(args, {L"--to", L"--cc", L"--bcc", L"--subject", L"--body"});
  if (!parsed || parsed->positional.size() != 1 || !parsed->options.contains(L"--subject")) return Usage(usage);
  const std::wstring profile = parsed->positional.front();
  std::vector<Addressee> to;
  if (const Outcome resolved = Addressees(*parsed, to); !resolved.Ok()) return Failed(resolved);
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
  std::shared_ptr<Mailbox> mailbox;
  if (const Outcome opened = Mailbox::Open(store.dataDirectory, store.fileName, mailbox); !opened.Ok())
    return Failed(opened);
  const SimulatorLogon logon(profile, parsed->dataDirectory.empty() ? std::wstring() : store.dataDirectory);
  if (!logon.Session()) return Failed({logon.Result(), logon.Error()});
  const std::wstring subject = parsed->Option(L"--subject");
  if (const Outcome sent = Submit(logon, store, *mailbox->Content(), subject, parsed->Option(L"--body"), to);
      !sent.Ok())
    return Failed(sent);
  PrintOut(L"Sent \"" + subject + L"\" from " + store.displayName + L".");
  for (const Addressee& each : to) {
    const std::wstring label = each.name == each.shown ? each.shown : each.name + L" <" + each.shown + L">";
    PrintOut(L"  " + TypeName(each.type) + L": " + label + L": " + each.fate);
  }
  return 0;
}

}  // namespace mapisim::admin
