// IMAPIFolder (MS-OXCFOLD, the MAPI reference) over a folder of a mailbox, and OpenEntry of the
// store's objects.
#include "core/Audit.h"
#include "core/CallLog.h"
#include "core/ComRef.h"
#include "store/Attachments.h"
#include "store/EntryIds.h"
#include "exchange/ExchangeTables.h"
#include "core/Modes.h"
#include "props/NamedProps.h"
#include "store/MsgStore.h"
#include "core/Text.h"

#include <cstring>

#ifndef SHOW_SOFT_DELETES
#define SHOW_SOFT_DELETES ((ULONG)0x00000002)
#endif
#ifndef MAPI_NO_CACHE
#define MAPI_NO_CACHE ((ULONG)0x00000200)
#endif
#ifndef DELETE_HARD_DELETE
#define DELETE_HARD_DELETE ((ULONG)0x00000010)
#endif

namespace mapisim {
namespace {

std::wstring NameArg(const void* text, ULONG flags) {
  if (!text) return {};
  if (flags & MAPI_UNICODE) return static_cast<const wchar_t*>(text);
  return FromCodePage(static_cast<const char*>(text), CP_ACP);
}

// The end of a call over a list of messages: the change's failure, or how many of them were missing.
HRESULT AnswerMessages(MethodCall& call, const Outcome& outcome, size_t missing) {
  if (!outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
  if (missing)
    return call.Answer(MAPI_W_PARTIAL_COMPLETION,
                       std::to_wstring(missing) + L" of the messages are not in this folder");
  return call.Ok();
}

// The number of the folder of this store that an entry id names; false when it names none.
bool FolderNumberOf(const StoreConfig& config, ULONG cbEntryID, LPENTRYID lpEntryID, uint32_t& number) {
  ObjectKind kind{};
  return ParseObjectEntryId(config, reinterpret_cast<const BYTE*>(lpEntryID), cbEntryID, kind, number) &&
         kind == ObjectKind::Folder;
}

class FolderCore : public PropCore {
 public:
  FolderCore(IUnknown& owner, SessionPtr session, uint32_t number, bool modify)
      : PropCore(owner, Identity{session->side->Names(), MAPI_FOLDER, !modify}),
        m_session(std::move(session)),
        m_number(number),
        m_modify(modify) {
    if (const MailboxObject* object = m_session->side->Content()->Find(number)) {
      m_last = *object;
      for (const auto& [id, entry] : object->props.Entries()) Bag().Put(entry.tag, entry.value);
    }
  }
  const SessionPtr& Session() const { return m_session; }
  uint32_t Number() const { return m_number; }
  bool Modify() const { return m_modify; }
  using PropCore::Errors;

 protected:
  void AddComputed(PropBag& computed) const override {
    PropCore::AddComputed(computed);
    const std::shared_ptr<const MailboxContent> content = m_session->side->Content();
    const MailboxObject* object = content->Find(m_number);
    AddFolderComputed(*m_session, *content, object ? *object : m_last, computed);
    computed.Put(PR_ACCESS_LEVEL, StoredValue::Long(PR_ACCESS_LEVEL, m_modify ? MAPI_MODIFY : 0));
  }
  // Only what this handle changed is stored: other handles' changes since it was opened stay.
  HRESULT Commit(ULONG) override {
    const PropBag& now = Bag();
    const uint32_t number = m_number;
    const Outcome outcome = m_session->side->Change([&](MailboxContent& content) -> Outcome {
      MailboxObject* object = content.Find(number);
      if (!object) return {MAPI_E_OBJECT_DELETED, L"the folder was deleted"};
      ApplyChanges(m_last.props, now, object->props);
      object->modified = NowFileTime();
      return {};
    });
    if (outcome.Ok()) m_last.props = now;
    return outcome.hr;
  }
  // The permission and rules tables of Exchange folders; a personal-folders store has neither.
  HRESULT OpenOther(ULONG ulPropTag, LPCIID lpiid, ULONG ulFlags, LPUNKNOWN* lppUnk) override {
    if (ulPropTag != PR_ACL_TABLE && ulPropTag != PR_RULES_TABLE)
      return PropCore::OpenOther(ulPropTag, lpiid, ulFlags, lppUnk);
    if (!IsExchangeKind(m_session->config.kind)) return MAPI_E_NO_SUPPORT;
    if (!lpiid || !IsEqualIID(*lpiid, IID_IExchangeModifyTable)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    const FolderTable table = ulPropTag == PR_ACL_TABLE ? FolderTable::Acl : FolderTable::Rules;
    ModifyTableHost host{MailboxFolderRows(m_session->side->SharedModel(), m_session->config, m_number, table),
                         m_session->config.dataDirectory, m_modify && m_session->writable, HoldsCalendarItems()};
    auto** out = reinterpret_cast<IExchangeModifyTable**>(lppUnk);
    return table == FolderTable::Acl ? CreateAclTable(std::move(host), out) : CreateRulesTable(std::move(host), out);
  }

 private:
  // MS-OXGLOS: a Calendar folder holds Calendar objects; its container class says so.
  bool HoldsCalendarItems() const {
    const std::shared_ptr<const MailboxContent> content = m_session->side->Content();
    const MailboxObject* object = content->Find(m_number);
    const SPropValue* v = object ? object->props.ValueOf(PR_CONTAINER_CLASS_W) : nullptr;
    constexpr wchar_t kCalendarClass[] = L"IPF.Appointment";
    constexpr int n = static_cast<int>(sizeof kCalendarClass / sizeof(wchar_t) - 1);
    return v && wcslen(v->Value.lpszW) >= static_cast<size_t>(n) &&
           CompareStringOrdinal(v->Value.lpszW, n, kCalendarClass, n, TRUE) == CSTR_EQUAL;
  }

  SessionPtr m_session;
  uint32_t m_number;
  bool m_modify;
  MailboxObject m_last;  // as it was when opened, should it be deleted meanwhile
};

// The folder that `dest` is, when it is a folder of this simulator.
FolderCore* FolderOf(LPVOID dest) {
  if (!dest) return nullptr;
  ComRef<ISimPropAccess> access;
  if (FAILED(static_cast<IUnknown*>(dest)->QueryInterface(kIID_ISimPropAccess, reinterpret_cast<void**>(access.put()))))
    return nullptr;
  return dynamic_cast<FolderCore*>(&access->Core());  // the caller holds the destination
}

Outcome Refused(HRESULT hr, std::wstring why) { return {hr, std::move(why)}; }

// Copies a folder (and its messages, and with `deep` its subfolders) under `parent`, noting each copy.
void CopyTree(MailboxContent& content, const MailboxObject& source, uint32_t parent, const std::wstring* name,
              bool deep, MailboxSide::CopyNotes& copies) {
  MailboxObject copy;
  copy.parent = parent;
  copy.props = source.props;
  copy.folderType = source.folderType;
  if (name) copy.props.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, *name));
  const uint32_t number = content.Add(std::move(copy));
  copies[number] = source.number;
  std::vector<MailboxObject> messages;
  for (const MailboxObject* m : content.Messages(source.number, false)) messages.push_back(*m);
  for (const MailboxObject* m : content.Messages(source.number, true)) messages.push_back(*m);
  for (MailboxObject& m : messages) {
    const uint32_t from = m.number;
    m.parent = number;
    copies[content.Add(std::move(m))] = from;
  }
  if (!deep) return;
  std::vector<MailboxObject> children;
  for (const MailboxObject* c : content.Children(source.number)) children.push_back(*c);
  for (const MailboxObject& child : children) CopyTree(content, child, number, nullptr, true, copies);
}

class Folder final : public PropObject<IMAPIFolder, FolderCore> {
 public:
  Folder(SessionPtr session, uint32_t number, bool modify)
      : PropObject(L"IMAPIFolder", kIID_IMAPIFolder, std::move(session), number, modify) {}

  void* OtherInterface(REFIID riid) override {
    if (IsEqualIID(riid, kIID_IMAPIContainer)) return static_cast<IMAPIFolder*>(this);
    return PropObject::OtherInterface(riid);
  }

  // ---- IMAPIContainer ----
  STDMETHODIMP GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return Table(L"IMAPIContainer::GetContentsTable", ulFlags,
                 MAPI_UNICODE | MAPI_ASSOCIATED | SHOW_SOFT_DELETES | MAPI_DEFERRED_ERRORS,
                 (ulFlags & MAPI_ASSOCIATED) ? TableKind::Associated : TableKind::Contents, lppTable);
  }
  STDMETHODIMP GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    return Table(L"IMAPIContainer::GetHierarchyTable", ulFlags,
                 MAPI_UNICODE | CONVENIENT_DEPTH | SHOW_SOFT_DELETES | MAPI_DEFERRED_ERRORS, TableKind::Hierarchy,
                 lppTable);
  }
  STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, ULONG* lpulObjType,
                         LPUNKNOWN* lppUnk) override {
    return OpenEntryCall(TheCore().Errors(), L"IMAPIContainer::OpenEntry", TheCore().Session(), cbEntryID, lpEntryID,
                         ulFlags, lpulObjType, lppUnk);
  }
  STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG ulSearchFlags) override {
    return Unsupported(L"IMAPIContainer::SetSearchCriteria", ulSearchFlags);
  }
  STDMETHODIMP GetSearchCriteria(ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
                                 ULONG* lpulSearchState) override {
    if (lppRestriction) *lppRestriction = nullptr;
    if (lppContainerList) *lppContainerList = nullptr;
    if (lpulSearchState) *lpulSearchState = 0;
    return Unsupported(L"IMAPIContainer::GetSearchCriteria", ulFlags);
  }

  // ---- IMAPIFolder ----
  STDMETHODIMP CreateMessage(LPCIID, ULONG ulFlags, LPMESSAGE* lppMessage) override {
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::CreateMessage", ulFlags, {});
    if (lppMessage) *lppMessage = nullptr;
    if (call.Fault()) return call.Result();
    if (!lppMessage) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
    if (ulFlags & ~(MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS)) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const HRESULT hr =
        CreateMessageObject(TheCore().Session(), TheCore().Number(), (ulFlags & MAPI_ASSOCIATED) != 0, lppMessage);
    return FAILED(hr) ? call.Answer(hr, L"the message could not be created") : call.Ok();
  }

  STDMETHODIMP CopyMessages(LPENTRYLIST lpMsgList, LPCIID, LPVOID lpDestFolder, ULONG, LPMAPIPROGRESS,
                            ULONG ulFlags) override {
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::CopyMessages", ulFlags, Count(lpMsgList));
    if (call.Fault()) return call.Result();
    if (!lpMsgList || !lpDestFolder) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no message list or destination");
    if (ulFlags & ~(MESSAGE_MOVE | MESSAGE_DIALOG | MAPI_DECLINE_OK))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    FolderCore* dest = FolderOf(lpDestFolder);
    if (!dest) return call.Answer(MAPI_E_INVALID_PARAMETER, L"the destination is not a folder of this provider");
    if (!dest->Modify()) return call.Answer(MAPI_E_NO_ACCESS, L"the destination folder is opened read-only");
    const bool move = (ulFlags & MESSAGE_MOVE) != 0;
    if (move)
      if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const std::vector<uint32_t> numbers = MessageNumbers(*lpMsgList);
    const uint32_t source = TheCore().Number();
    const uint32_t target = dest->Number();
    if (dest->Session()->side != TheCore().Session()->side) return CopyToStore(call, numbers, *dest, move);
    size_t missing = 0;
    const Outcome outcome =
        TheCore().Session()->side->CopyChange([&](MailboxContent& content, MailboxSide::CopyNotes& copies) -> Outcome {
          if (!content.Find(target)) return Refused(MAPI_E_NOT_FOUND, L"the destination folder was deleted");
          missing = 0;
          for (const uint32_t number : numbers) {
            const MailboxObject* message = number ? content.Find(number) : nullptr;
            if (!message || message->kind != ObjectKind::Message || message->parent != source) {
              ++missing;
              continue;
            }
            if (move) {
              content.Find(number)->parent = target;
              content.Find(number)->modified = NowFileTime();
            } else {
              MailboxObject copy = *message;
              copy.parent = target;
              copies[content.Add(std::move(copy))] = number;
            }
          }
          return {};
        });
    return AnswerMessages(call, outcome, missing);
  }

  STDMETHODIMP DeleteMessages(LPENTRYLIST lpMsgList, ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::DeleteMessages", ulFlags, Count(lpMsgList));
    if (call.Fault()) return call.Result();
    if (!lpMsgList) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no message list");
    if (ulFlags & ~(MESSAGE_DIALOG | DELETE_HARD_DELETE)) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const std::vector<uint32_t> numbers = MessageNumbers(*lpMsgList);
    const uint32_t folder = TheCore().Number();
    size_t missing = 0;
    const Outcome outcome = TheCore().Session()->side->Change([&](MailboxContent& content) -> Outcome {
      missing = 0;
      for (const uint32_t number : numbers) {
        const MailboxObject* message = number ? content.Find(number) : nullptr;
        if (!message || message->kind != ObjectKind::Message || message->parent != folder)
          ++missing;
        else
          content.Remove(number);
      }
      return {};
    });
    return AnswerMessages(call, outcome, missing);
  }

  STDMETHODIMP CreateFolder(ULONG ulFolderType, LPTSTR lpszFolderName, LPTSTR lpszFolderComment, LPCIID, ULONG ulFlags,
                            LPMAPIFOLDER* lppFolder) override {
    const std::wstring name = NameArg(lpszFolderName, ulFlags);
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::CreateFolder", ulFlags, L"name=" + name);
    if (lppFolder) *lppFolder = nullptr;
    if (call.Fault()) return call.Result();
    if (!lppFolder || name.empty()) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer or no name");
    if (ulFlags & ~(MAPI_UNICODE | OPEN_IF_EXISTS | MAPI_DEFERRED_ERRORS))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (CurrentModes().ansiOnly && (ulFlags & MAPI_UNICODE))
      return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
    if (ulFolderType == FOLDER_SEARCH) return call.Answer(MAPI_E_NO_SUPPORT, L"search folders are not supported");
    if (ulFolderType != FOLDER_GENERIC) {
      ReportProtocolProblem(L"MS-OXCFOLD 2.2.1.2.1",
                            L"FolderType " + Hex(ulFolderType) + L" is neither generic (1) nor search (2).");
      return call.Answer(MAPI_E_INVALID_PARAMETER, L"unknown folder type");
    }
    if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const std::wstring comment = NameArg(lpszFolderComment, ulFlags);
    const uint32_t parent = TheCore().Number();
    uint32_t number = 0;
    bool existed = false;
    const Outcome outcome = TheCore().Session()->side->Change([&](MailboxContent& content) -> Outcome {
      if (!content.Find(parent)) return Refused(MAPI_E_NOT_FOUND, L"this folder was deleted");
      if (const MailboxObject* same = content.ChildNamed(parent, name)) {
        if (!(ulFlags & OPEN_IF_EXISTS))
          return Refused(MAPI_E_COLLISION, L"a folder named '" + name + L"' exists here");
        number = same->number;
        existed = true;
        return Refused(S_FALSE, {});  // nothing to write
      }
      MailboxObject folder;
      folder.parent = parent;
      folder.props.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, name));
      if (!comment.empty()) folder.props.Put(PR_COMMENT_W, StoredValue::Unicode(PR_COMMENT_W, comment));
      number = content.Add(std::move(folder));
      return {};
    });
    if (!outcome.Ok() && !existed) return call.Answer(outcome.hr, outcome.message);
    const MailboxObject* made = TheCore().Session()->side->Content()->Find(number);
    IMAPIFolder* folder = nullptr;
    NewFolderObject(TheCore().Session(), number, !(made && made->readOnly), &folder);
    *lppFolder = folder;
    return call.Ok();
  }

  STDMETHODIMP CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, LPVOID lpDestFolder, LPTSTR lpszNewFolderName,
                          ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    const std::wstring newName = NameArg(lpszNewFolderName, ulFlags);
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::CopyFolder", ulFlags, L"name=" + newName);
    if (call.Fault()) return call.Result();
    if (ulFlags & ~(FOLDER_MOVE | COPY_SUBFOLDERS | MAPI_UNICODE | FOLDER_DIALOG | MAPI_DECLINE_OK | MAPI_NOREPLACE))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    const SessionPtr& session = TheCore().Session();
    uint32_t number = 0;
    if (!FolderNumberOf(session->config, cbEntryID, lpEntryID, number))
      return call.Answer(MAPI_E_INVALID_ENTRYID, L"the entry id is not a folder of this store");
    FolderCore* dest = FolderOf(lpDestFolder);
    if (!dest) return call.Answer(MAPI_E_INVALID_PARAMETER, L"the destination is not a folder of this provider");
    if (dest->Session()->side != session->side)
      return call.Answer(MAPI_E_NO_SUPPORT, L"copying folders to another store is not supported yet");
    if (!dest->Modify()) return call.Answer(MAPI_E_NO_ACCESS, L"the destination folder is opened read-only");
    const bool move = (ulFlags & FOLDER_MOVE) != 0;
    if (move)
      if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const uint32_t parent = TheCore().Number();
    const uint32_t target = dest->Number();
    const Outcome outcome =
        session->side->CopyChange([&](MailboxContent& content, MailboxSide::CopyNotes& copies) -> Outcome {
          const MailboxObject* source = content.Find(number);
          if (!source || source->parent != parent)
            return Refused(MAPI_E_NOT_FOUND, L"the folder is not a subfolder of this folder");
          if (!content.Find(target)) return Refused(MAPI_E_NOT_FOUND, L"the destination folder was deleted");
          if (content.IsWithin(target, number))
            return Refused(MAPI_E_FOLDER_CYCLE, L"the destination lies within the folder");
          const std::wstring name = newName.empty() ? DisplayNameOf(*source) : newName;
          const MailboxObject* clash = content.ChildNamed(target, name);
          if (clash && clash->number != number)
            return Refused(MAPI_E_COLLISION, L"a folder named '" + name + L"' exists in the destination");
          if (move) {
            MailboxObject* moved = content.Find(number);
            moved->parent = target;
            moved->modified = NowFileTime();
            if (!newName.empty()) moved->props.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, newName));
          } else {
            const MailboxObject copy = *source;
            CopyTree(content, copy, target, &name, (ulFlags & COPY_SUBFOLDERS) != 0, copies);
          }
          return {};
        });
    return outcome.Ok() ? call.Ok() : call.Answer(outcome.hr, outcome.message);
  }

  STDMETHODIMP DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::DeleteFolder", ulFlags, {});
    if (call.Fault()) return call.Result();
    // FOLDER_DIALOG stays with MAPI; every other bit reaches the server (MS-OXCFOLD 2.2.1.3.1), which
    // refuses what it does not define (3.2.5.3).
    if (const ULONG undefined = ulFlags & ~(DEL_MESSAGES | DEL_FOLDERS | FOLDER_DIALOG | DELETE_HARD_DELETE)) {
      ReportProtocolProblem(L"MS-OXCFOLD 2.2.1.3.1", L"DeleteFolderFlags " + Hex(undefined) + L" are not defined.");
      return call.Answer(MAPI_E_INVALID_PARAMETER, L"undefined flags " + Hex(undefined));
    }
    const SessionPtr& session = TheCore().Session();
    uint32_t number = 0;
    if (!FolderNumberOf(session->config, cbEntryID, lpEntryID, number))
      return call.Answer(MAPI_E_INVALID_ENTRYID, L"the entry id is not a folder of this store");
    if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const uint32_t parent = TheCore().Number();
    const Outcome outcome = session->side->Change([&](MailboxContent& content) -> Outcome {
      const MailboxObject* folder = content.Find(number);
      if (!folder || folder->parent != parent)
        return Refused(MAPI_E_NOT_FOUND, L"the folder is not a subfolder of this folder");
      const std::wstring name = DisplayNameOf(*folder);
      if (!(ulFlags & DEL_FOLDERS) && !content.Children(number).empty())
        return Refused(MAPI_E_HAS_FOLDERS, L"the folder '" + name + L"' has subfolders and DEL_FOLDERS was not given");
      if (!(ulFlags & DEL_MESSAGES) &&
          (!content.Messages(number, false).empty() || !content.Messages(number, true).empty()))
        return Refused(MAPI_E_HAS_MESSAGES,
                       L"the folder '" + name + L"' holds messages and DEL_MESSAGES was not given");
      content.Remove(number);
      return {};
    });
    return outcome.Ok() ? call.Ok() : call.Answer(outcome.hr, outcome.message);
  }

  STDMETHODIMP SetReadFlags(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    return Unsupported(L"IMAPIFolder::SetReadFlags", ulFlags);
  }
  STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG ulFlags, ULONG* lpulMessageStatus) override {
    if (lpulMessageStatus) *lpulMessageStatus = 0;
    return Unsupported(L"IMAPIFolder::GetMessageStatus", ulFlags);
  }
  STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG* lpulOldStatus) override {
    if (lpulOldStatus) *lpulOldStatus = 0;
    return Unsupported(L"IMAPIFolder::SetMessageStatus", 0);
  }
  STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG ulFlags) override {
    return Unsupported(L"IMAPIFolder::SaveContentsSort", ulFlags);
  }

  STDMETHODIMP EmptyFolder(ULONG, LPMAPIPROGRESS, ULONG ulFlags) override {
    MethodCall call(TheCore().Errors(), L"IMAPIFolder::EmptyFolder", ulFlags, {});
    if (call.Fault()) return call.Result();
    if (ulFlags & ~(DEL_ASSOCIATED | FOLDER_DIALOG | DELETE_HARD_DELETE))
      return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (const HRESULT hr = CheckWritable(call); FAILED(hr)) return hr;
    const uint32_t folder = TheCore().Number();
    // Messages and subfolders go; associated messages only with DEL_ASSOCIATED.
    const Outcome outcome = TheCore().Session()->side->Change([&](MailboxContent& content) -> Outcome {
      if (!content.Find(folder)) return Refused(MAPI_E_NOT_FOUND, L"this folder was deleted");
      std::vector<uint32_t> doomed;
      for (const MailboxObject* m : content.Messages(folder, false)) doomed.push_back(m->number);
      if (ulFlags & DEL_ASSOCIATED)
        for (const MailboxObject* m : content.Messages(folder, true)) doomed.push_back(m->number);
      for (const MailboxObject* f : content.Children(folder)) doomed.push_back(f->number);
      for (const uint32_t n : doomed) content.Remove(n);
      return {};
    });
    return outcome.Ok() ? call.Ok() : call.Answer(outcome.hr, outcome.message);
  }

 private:
  static std::wstring Count(const ENTRYLIST* list) {
    return L"entries=" + (list ? std::to_wstring(list->cValues) : std::wstring(L"NULL"));
  }

  std::vector<uint32_t> MessageNumbers(const ENTRYLIST& list) const {
    std::vector<uint32_t> numbers;
    for (ULONG i = 0; i < list.cValues; ++i) {
      ObjectKind kind{};
      uint32_t number = 0;
      const SBinary& id = list.lpbin[i];
      const bool ok = ParseObjectEntryId(TheCore().Session()->config, id.lpb, id.cb, kind, number);
      numbers.push_back(ok && kind == ObjectKind::Message ? number : 0);
    }
    return numbers;
  }

  // Messages into a folder of another store: named properties keep their names (their ids are
  // those of the destination's map). The copy is stored first, then a move removes the originals.
  HRESULT CopyToStore(MethodCall& call, const std::vector<uint32_t>& numbers, FolderCore& dest, bool move) {
    const SessionPtr& session = TheCore().Session();
    if (Outcome outcome = session->side->Refresh(); !outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    const std::shared_ptr<const MailboxContent> content = session->side->Content();
    NameMap& names = session->side->Names()->Names();
    SimStore& destNames = *dest.Session()->side->Names();
    std::vector<MailboxObject> copies;
    std::vector<uint32_t> found;
    for (const uint32_t number : numbers) {
      const MailboxObject* message = number ? content->Find(number) : nullptr;
      if (!message || message->kind != ObjectKind::Message || message->parent != TheCore().Number()) continue;
      MailboxObject copy = MessageForStore(*message, names, destNames.Assigner());
      copies.push_back(std::move(copy));
      found.push_back(number);
    }
    const uint32_t target = dest.Number();
    Outcome outcome = dest.Session()->side->Change([&](MailboxContent& into) -> Outcome {
      if (!into.Find(target)) return Refused(MAPI_E_NOT_FOUND, L"the destination folder was deleted");
      for (MailboxObject copy : copies) {
        copy.parent = target;
        into.Add(std::move(copy));
      }
      return {};
    });
    if (outcome.Ok() && move)
      outcome = session->side->Change([&](MailboxContent& from) -> Outcome {
        for (const uint32_t number : found) from.Remove(number);
        return {};
      });
    return AnswerMessages(call, outcome, numbers.size() - found.size());
  }

  const FolderCore& TheCore() const { return const_cast<Folder*>(this)->PropObject::TheCore(); }
  FolderCore& TheCore() { return PropObject::TheCore(); }

  HRESULT CheckWritable(MethodCall& call) {
    if (!TheCore().Modify())
      return call.Answer(MAPI_E_NO_ACCESS, L"the folder is opened read-only (open it with MAPI_MODIFY)");
    return S_OK;
  }

  HRESULT Table(const wchar_t* method, ULONG ulFlags, ULONG known, TableKind kind, LPMAPITABLE* lppTable) {
    MethodCall call(TheCore().Errors(), method, ulFlags, {});
    if (lppTable) *lppTable = nullptr;
    if (call.Fault()) return call.Result();
    if (!lppTable) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
    if (ulFlags & ~known) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
    if (CurrentModes().ansiOnly && (ulFlags & MAPI_UNICODE))
      return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
    const SessionPtr& session = TheCore().Session();
    if (Outcome outcome = session->side->Refresh(); !outcome.Ok()) return call.Answer(outcome.hr, outcome.message);
    if (ulFlags & SHOW_SOFT_DELETES) {
      // Deletes are hard here: there are no soft-deleted items to show.
      std::shared_ptr<TableSource> empty = TableSource::Create({PR_INSTANCE_KEY, PR_ENTRYID, PR_DISPLAY_NAME_W});
      *lppTable = empty->OpenView();
      return call.Ok();
    }
    const HRESULT hr =
        session->side->OpenTable(*session, TheCore().Number(), kind, (ulFlags & CONVENIENT_DEPTH) != 0, lppTable);
    return FAILED(hr) ? call.Answer(hr, L"the table could not be opened") : call.Ok();
  }

  HRESULT Unsupported(const wchar_t* method, ULONG flags) {
    MethodCall call(TheCore().Errors(), method, flags, {});
    if (call.Fault()) return call.Result();
    return call.Answer(MAPI_E_NO_SUPPORT, std::wstring(method) + L" is not supported by this store");
  }
};

}  // namespace

HRESULT NewFolderObject(const SessionPtr& session, uint32_t number, bool modify, IMAPIFolder** folder) {
  *folder = new Folder(session, number, modify);
  return S_OK;
}

HRESULT OpenObject(const SessionPtr& session, ULONG cbEntryID, const BYTE* entryId, ULONG ulFlags, ULONG* objType,
                   IUnknown** object, std::wstring& why) {
  if (!object || !objType) {
    why = L"no result pointers";
    return MAPI_E_INVALID_PARAMETER;
  }
  if (ulFlags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS | MAPI_NO_CACHE | SHOW_SOFT_DELETES)) {
    why = L"unknown flags";
    return MAPI_E_UNKNOWN_FLAGS;
  }
  if (Outcome outcome = session->side->Refresh(); !outcome.Ok()) {
    why = outcome.message;
    return outcome.hr;
  }
  ObjectKind kind = ObjectKind::Folder;
  uint32_t number = kRootFolder;  // no entry id: the store's root folder
  if (cbEntryID && entryId && !ParseObjectEntryId(session->config, entryId, cbEntryID, kind, number)) {
    why = L"the entry id does not name an object of this store";
    return MAPI_E_INVALID_ENTRYID;
  }
  const std::shared_ptr<const MailboxContent> content = session->side->Content();
  const MailboxObject* found = content->Find(number);
  if (!found || found->kind != kind) {
    why = L"no such folder or message in this store";
    return MAPI_E_NOT_FOUND;
  }
  const MailboxObject* folder = kind == ObjectKind::Folder ? found : content->Find(found->parent);
  const bool folderReadOnly = folder && folder->readOnly;
  const bool canWrite = session->writable && !folderReadOnly;
  if ((ulFlags & MAPI_MODIFY) && !canWrite) {
    // MAPI_E_NO_ACCESS, which is E_ACCESSDENIED, as the MAPI reference and Exchange answer: clients
    // retry without MAPI_MODIFY.
    why = !session->writable ? L"the store was opened without MDB_WRITE"
                             : L"the user may only read the folder '" + DisplayNameOf(*folder) + L"'";
    return E_ACCESSDENIED;
  }
  const bool modify = canWrite && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
  if (kind == ObjectKind::Folder) {
    IMAPIFolder* opened = nullptr;
    NewFolderObject(session, number, modify, &opened);
    *object = opened;
    *objType = MAPI_FOLDER;
  } else {
    IMessage* opened = nullptr;
    NewMessageObject(session, number, modify, &opened);
    *object = opened;
    *objType = MAPI_MESSAGE;
  }
  return S_OK;
}

HRESULT OpenEntryCall(LastError& errors, const wchar_t* method, const SessionPtr& session, ULONG cbEntryID,
                      LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
  MethodCall call(errors, method, ulFlags, L"cb=" + std::to_wstring(cbEntryID));
  if (lppUnk) *lppUnk = nullptr;
  if (call.Fault()) return call.Result();
  std::wstring why;
  const HRESULT hr =
      OpenObject(session, cbEntryID, reinterpret_cast<const BYTE*>(lpEntryID), ulFlags, lpulObjType, lppUnk, why);
  return FAILED(hr) ? call.Answer(hr, why) : call.Ok();
}

}  // namespace mapisim
