/*
 * Gives a folder its permissions (ACL) table and its rules table as IExchangeModifyTable objects,
 * both backed by rows stored with the folder in a mailbox. ModifyTableObject does the shared work:
 * it checks arguments and flags, copies the stored rows into a fresh table view for GetTable, and
 * runs a row list through one FolderRows::Change for ModifyTable. AclTable and RulesTable fill in
 * the hooks it calls: columns, how rows are shown, default rows, what a replace keeps, and how
 * each ROW_ADD, ROW_MODIFY or ROW_REMOVE entry is applied. MailboxRows is the FolderRows over a
 * Mailbox: it refreshes before reading and edits the folder's acl or rules inside Mailbox::Change,
 * giving each new row the next value of a per-folder id counter. A client's protocol slips are
 * recorded through ReportProtocolProblem and the call goes on; malformed data fails the call with
 * an Outcome.
 */
#include "exchange/ExchangeTables.h"

#include "core/Audit.h"
#include "core/ComObject.h"
#include "session/Fixtures.h"
#include "core/LastError.h"
#include "store/Mailbox.h"
#include "exchange/Delivery.h"
#include "exchange/ReplyTemplates.h"
#include "exchange/RuleValues.h"
#include "tables/ClientChecks.h"
#include "tables/Restriction.h"
#include "tables/Table.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>

// KeepHasRules sets this on the folder after each successful change to its rules.
#define PR_HAS_RULES PROP_TAG(PT_BOOLEAN, 0x663A)  // MS-OXORULE 2.2.8.1

namespace mapisim {
namespace {

// Without ACLTABLE_FREEBUSY these bits are hidden when rows are read and kept unchanged when rows
// are written.
constexpr ULONG kFreeBusyRights = frightsFreeBusySimple | frightsFreeBusyDetailed;
// Every flag MS-OXCPERM 2.2.7 defines for PidTagMemberRights.
constexpr ULONG kDefinedRights = frightsReadAny | frightsCreate | frightsEditOwned | frightsDeleteOwned |
                                 frightsEditAny | frightsDeleteAny | frightsCreateSubfolder | frightsOwner |
                                 frightsContact | frightsVisible | kFreeBusyRights;
// Reserved member ids. These rows cannot be deleted, and a replacing list keeps them.
constexpr int64_t kDefaultMember = 0;
constexpr int64_t kAnonymousMember = -1;

// Builds the PT_I8 value stored as PR_RULE_ID.
StoredValue I8(ULONG tag, int64_t v) {
  SPropValue value{tag, 0, {}};
  value.Value.li.QuadPart = v;
  StoredValue out;
  StoredValue::Make(value, out);
  return out;
}

// Returns nullopt when the bag has no value for the tag. In FindById an absent id compares unequal
// to every id, so such a row never matches.
std::optional<int64_t> I8Of(const PropBag& bag, ULONG tag) {
  const SPropValue* v = bag.ValueOf(tag);
  return v ? std::optional<int64_t>(v->Value.li.QuadPart) : std::nullopt;
}

// The values of one ROWENTRY, by property id (the last value of an id wins).
PropBag EntryValues(const ROWENTRY& entry, HRESULT& hr) {
  PropBag bag;
  hr = S_OK;
  for (ULONG i = 0; i < entry.cValues; ++i) {
    StoredValue value;
    // On failure the bag returned is partial and hr carries the error; the caller checks hr before
    // using the bag.
    if (FAILED(hr = StoredValue::Make(entry.rgPropVals[i], value))) return bag;
    bag.Put(entry.rgPropVals[i].ulPropTag, std::move(value));
  }
  return bag;
}

// A text value in either width, as UTF-16.
std::optional<std::wstring> TextOf(const PropBag& bag, ULONG id) {
  // The lookup is by property id, so a PT_STRING8 value is found as well and is converted from the
  // ANSI code page. Any other type gives nullopt.
  const PropBag::Entry* entry = bag.Find(id);
  if (!entry) return std::nullopt;
  const SPropValue& v = entry->value.Value();
  if (PROP_TYPE(v.ulPropTag) == PT_UNICODE) return std::wstring(v.Value.lpszW);
  if (PROP_TYPE(v.ulPropTag) == PT_STRING8) return FromCodePage(v.Value.lpszA, CP_ACP);
  return std::nullopt;
}

std::wstring RowFlagName(ULONG flags) {
  switch (flags) {
    case ROW_ADD: return L"ROW_ADD";
    case ROW_MODIFY: return L"ROW_MODIFY";
    case ROW_REMOVE: return L"ROW_REMOVE";
    case ROW_EMPTY: return L"ROW_EMPTY";
    // Flags outside the four known values are written in hex in the log.
    default: return Hex(flags);
  }
}

// For the call log: each entry's kind and how many values it carries.
std::wstring ListDetail(const ROWLIST* list) {
  // With two entries the result reads, for example, "ROW_ADD values=3; ROW_REMOVE values=1".
  if (!list) return L"(no list)";
  std::wstring detail;
  for (ULONG i = 0; i < list->cEntries; ++i)
    detail += (i ? L"; " : L"") + RowFlagName(list->aEntries[i].ulRowFlags) + L" values=" +
              std::to_wstring(list->aEntries[i].cValues);
  return detail;
}

// The COM object both tables share: GetLastError, and GetTable and ModifyTable over the stored rows.
class ModifyTableObject : public ComObject<IExchangeModifyTable, IID_IExchangeModifyTable> {
 public:
  // `kind` is the name ComObject is given for this object.
  ModifyTableObject(ModifyTableHost host, const wchar_t* kind) : ComObject(kind), m_host(std::move(host)) {}

  // Answers from m_lastError, which the MethodCall of a failed GetTable or ModifyTable fills.
  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    CallScope scope(L"IExchangeModifyTable::GetLastError", ulFlags);
    return scope.Return(m_lastError.Answer(hResult, ulFlags, lppMAPIError));
  }

  STDMETHODIMP GetTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    MethodCall call(m_lastError, L"IExchangeModifyTable::GetTable", ulFlags, {});
    if (call.Fault()) return call.Result();
    if (!lppTable) return call.Answer(E_INVALIDARG, L"No place for the table was given.");
    *lppTable = nullptr;
    // The out pointer is cleared before this check, so a call that fails here or later leaves
    // *lppTable null.
    if (ulFlags & ~AllowedGetTableFlags()) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"Unknown GetTable flags.");
    // Only records the flags; it does not fail the call.
    CheckFlags(ulFlags, L"MS-OXCPERM 2.2.1.1");
    // The rows are read anew on each call, so the view reflects the store as it is at that moment.
    std::vector<PropBag> rows;
    if (const Outcome read = ReadRows(rows); !read.Ok()) return call.Answer(read.hr, read.message);
    std::shared_ptr<TableSource> table = TableSource::Create(Columns());
    for (const PropBag& row : rows) {
      std::vector<SPropValue> values;
      for (const auto& [id, entry] : row.Entries()) values.push_back(entry.value.Value());
      // May mask values or append a column the row lacks (see AclTable::Present).
      Present(values, ulFlags);
      // If any row fails, the whole call fails and no view is handed out, because *lppTable is set
      // only after the loop.
      if (const HRESULT hr = table->AddRow(0, values.data(), static_cast<ULONG>(values.size()), nullptr); FAILED(hr))
        return call.Answer(hr, L"A stored row could not be shown.");
    }
    *lppTable = table->OpenView();
    return call.Ok();
  }

  STDMETHODIMP ModifyTable(ULONG ulFlags, LPROWLIST lpMods) override {
    MethodCall call(m_lastError, L"IExchangeModifyTable::ModifyTable", ulFlags, ListDetail(lpMods));
    if (call.Fault()) return call.Result();
    if (!lpMods) return call.Answer(E_INVALIDARG, L"No row list was given.");
    if (ulFlags & ~AllowedModifyFlags()) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"Unknown ModifyTable flags.");
    CheckFlags(ulFlags, L"MS-OXCPERM 2.2.2.1");
    // Writability is checked after the flags, so a read-only folder still gets
    // MAPI_E_UNKNOWN_FLAGS for bad flags.
    if (!m_host.writable)
      return call.Answer(MAPI_E_NO_ACCESS, L"The folder was opened read-only (or its store without MDB_WRITE); its " +
                                               Noun() + L" cannot be changed.");
    // Every entry is checked against the current rows before any is applied: a list is all or nothing.
    const Outcome changed =
        m_host.rows->Change([&](std::vector<PropBag>& rows, int64_t& lastId, const FolderView& folder) -> Outcome {
          // Runs before ROWLIST_REPLACE clears the rows, so the ACL's default entries exist and
          // ClearForReplace can keep them.
          Prepare(rows);
          if (ulFlags & ROWLIST_REPLACE) ClearForReplace(rows);
          for (ULONG i = 0; i < lpMods->cEntries; ++i) {
            const ROWENTRY& entry = lpMods->aEntries[i];
            // An entry with cValues 0 and a null array is accepted as an entry with no values.
            if (entry.cValues && !entry.rgPropVals) return {E_INVALIDARG, L"A row entry has values but no array."};
            HRESULT hr = S_OK;
            const PropBag values = EntryValues(entry, hr);
            if (FAILED(hr)) return {hr, L"Row entry " + std::to_wstring(i) + L" holds a value that cannot be read."};
            // Each entry sees the rows and lastId as the entries before it left them, so an entry
            // can modify a row that an earlier entry of the same list added.
            const Outcome one = Apply(entry.ulRowFlags, values, ulFlags, folder, rows, lastId);
            // The message names the failing entry, for example "Row entry 2: No member has id 7.".
            if (!one.Ok()) return {one.hr, L"Row entry " + std::to_wstring(i) + L": " + one.message};
          }
          return {};
        });
    if (!changed.Ok()) return call.Answer(changed.hr, changed.message);
    return call.Ok();
  }

 protected:
  // Flags outside this mask fail GetTable with MAPI_E_UNKNOWN_FLAGS.
  virtual ULONG AllowedGetTableFlags() const = 0;
  virtual ULONG AllowedModifyFlags() const = 0;
  // The columns of the view GetTable builds; a row value outside them is passed to AddRow as it
  // is.
  virtual std::vector<ULONG> Columns() const = 0;
  virtual std::wstring Noun() const = 0;
  // Records flags the client must not send to this folder; `section` names the request's rule.
  virtual void CheckFlags(ULONG, const wchar_t*) const {}
  // The stored rows as the table shows them.
  virtual Outcome ReadRows(std::vector<PropBag>& rows) const { return m_host.rows->Read(rows); }
  // A row's values as GetTable with `flags` shows them.
  virtual void Present(std::vector<SPropValue>&, ULONG) const {}
  // Before a change: rows that exist without being stored (the ACL's default entries).
  virtual void Prepare(std::vector<PropBag>&) const {}
  // The rules table keeps this default, so a replacing list starts from no rules.
  virtual void ClearForReplace(std::vector<PropBag>& rows) const { rows.clear(); }
  virtual Outcome Apply(ULONG rowFlags, const PropBag& values, ULONG tableFlags, const FolderView& folder,
                        std::vector<PropBag>& rows, int64_t& lastId) const = 0;

  // Derived classes read `writable`, `calendar` and `rows` from it.
  const ModifyTableHost m_host;

 private:
  LastError m_lastError;
};

// ---- Permissions ------------------------------------------------------------------------------

ULONG RightsOf(const PropBag& row) {
  const SPropValue* v = row.ValueOf(PR_MEMBER_RIGHTS);
  return v ? static_cast<ULONG>(v->Value.l) : 0;
}

std::vector<PropBag>::iterator FindById(std::vector<PropBag>& rows, ULONG idTag, int64_t id) {
  return std::find_if(rows.begin(), rows.end(), [&](const PropBag& row) { return I8Of(row, idTag) == id; });
}

// The organisation's user an address-book entry id names.
const MailboxUser* UserOfEntryId(const SPropValue& entryId) {
  const std::wstring legacyDN = LegacyDNOfEntryId(entryId.Value.bin.lpb, entryId.Value.bin.cb);
  if (legacyDN.empty()) return nullptr;
  for (const MailboxUser& user : OrganisationUsers())
    if (CompareStringOrdinal(user.legacyDN.c_str(), -1, legacyDN.c_str(), -1, TRUE) == CSTR_EQUAL) return &user;
  return nullptr;
}

// The rights a client sends, as the server keeps them: MS-OXCPERM 2.2.7 lets neither side set a flag
// it does not define, so those are recorded and dropped.
ULONG CheckedRights(ULONG given) {
  if (given & ~kDefinedRights)
    ReportProtocolProblem(L"MS-OXCPERM 2.2.7", L"PidTagMemberRights " + Hex(given) +
                                                   L" sets flags that are not defined (" +
                                                   Hex(given & ~kDefinedRights) + L").");
  if ((given & frightsEditAny) && !(given & frightsEditOwned))
    ReportProtocolProblem(L"MS-OXCPERM 2.2.7", L"PidTagMemberRights sets EditAny without EditOwned.");
  if ((given & frightsDeleteAny) && !(given & frightsDeleteOwned))
    ReportProtocolProblem(L"MS-OXCPERM 2.2.7", L"PidTagMemberRights sets DeleteAny without DeleteOwned.");
  return given & kDefinedRights;
}

class AclTable final : public ModifyTableObject {
 public:
  explicit AclTable(ModifyTableHost host) : ModifyTableObject(std::move(host), L"ACL table") {}

 protected:
  // Present looks only at ACLTABLE_FREEBUSY. Names are always given as PR_MEMBER_NAME_W, whether
  // or not MAPI_UNICODE is set.
  ULONG AllowedGetTableFlags() const override { return ACLTABLE_FREEBUSY | MAPI_UNICODE; }
  ULONG AllowedModifyFlags() const override { return ACLTABLE_FREEBUSY | ROWLIST_REPLACE; }
  std::vector<ULONG> Columns() const override {
    return {PR_MEMBER_ID, PR_MEMBER_ENTRYID, PR_MEMBER_RIGHTS, PR_MEMBER_NAME_W};
  }
  std::wstring Noun() const override { return L"permissions"; }
  // Only records the problem; the call goes on.
  void CheckFlags(ULONG flags, const wchar_t* section) const override {
    if ((flags & ACLTABLE_FREEBUSY) && !m_host.calendar)
      ReportProtocolProblem(section, L"ACLTABLE_FREEBUSY (IncludeFreeBusy) on a folder that is not a Calendar folder.");
  }

  // An ACL with nothing stored is shown with its default entries, but they are not written unless
  // a ModifyTable stores them.
  Outcome ReadRows(std::vector<PropBag>& rows) const override {
    const Outcome read = m_host.rows->Read(rows);
    if (read.Ok()) Prepare(rows);
    return read;
  }
  void Prepare(std::vector<PropBag>& rows) const override {
    // InitialAcl is used only when no row at all is stored; once any row exists, nothing is added.
    if (rows.empty()) rows = InitialAcl(rightsNone);
  }
  // Without ACLTABLE_FREEBUSY a client sees and sets the rights without the free/busy bits. The
  // reserved entries carry the names MS-OXCPERM 2.2.6 gives them.
  void Present(std::vector<SPropValue>& values, ULONG flags) const override {
    std::optional<int64_t> member;
    bool named = false;
    for (SPropValue& v : values) {
      // For example, stored rights 0x1C01 are shown as 0x0401 when the client asks without
      // ACLTABLE_FREEBUSY.
      if (v.ulPropTag == PR_MEMBER_RIGHTS && !(flags & ACLTABLE_FREEBUSY))
        v.Value.l &= ~static_cast<LONG>(kFreeBusyRights);
      if (v.ulPropTag == PR_MEMBER_ID) member = v.Value.li.QuadPart;
      named = named || PROP_ID(v.ulPropTag) == PROP_ID(PR_MEMBER_NAME_W);
    }
    // A row with no member id, a row that already has a name, and an ordinary member are all left
    // as they are.
    if (named || (member != kDefaultMember && member != kAnonymousMember)) return;
    SPropValue name{PR_MEMBER_NAME_W, 0, {}};
    // Both names are string literals, so the pointer stays valid while the table holds the value.
    name.Value.lpszW = const_cast<LPWSTR>(member == kDefaultMember ? L"" : L"Anonymous");
    values.push_back(name);
  }
  // A replacing list keeps the default and anonymous entries, which always exist.
  void ClearForReplace(std::vector<PropBag>& rows) const override {
    // Rows without a member id are dropped too, because nullopt differs from both reserved ids.
    std::erase_if(rows, [](const PropBag& row) {
      const auto id = I8Of(row, PR_MEMBER_ID);
      return id != kDefaultMember && id != kAnonymousMember;
    });
  }

  Outcome Apply(ULONG rowFlags, const PropBag& values, ULONG tableFlags, const FolderView&, std::vector<PropBag>& rows,
                int64_t& lastId) const override {
    const SPropValue* rights = values.ValueOf(PR_MEMBER_RIGHTS);
    // Called only after `rights` has been checked as non-null. Without ACLTABLE_FREEBUSY the
    // client's free/busy bits are dropped and the old ones are kept: old 0x0C01 and given 0x0403
    // give 0x0C03.
    const auto newRights = [&](ULONG old) {
      const ULONG given = CheckedRights(static_cast<ULONG>(rights->Value.l));
      if ((given & kFreeBusyRights) && !(tableFlags & ACLTABLE_FREEBUSY))
        ReportProtocolProblem(L"MS-OXCPERM 2.2.2.1", L"Free/busy rights without ACLTABLE_FREEBUSY (IncludeFreeBusy).");
      return (tableFlags & ACLTABLE_FREEBUSY) ? given : (given & ~kFreeBusyRights) | (old & kFreeBusyRights);
    };
    switch (rowFlags) {
      case ROW_ADD: {
        const SPropValue* entryId = values.ValueOf(PR_MEMBER_ENTRYID);
        if (!entryId || !rights)
          return {MAPI_E_INVALID_PARAMETER, L"ROW_ADD needs PR_MEMBER_ENTRYID and PR_MEMBER_RIGHTS."};
        // The id is only recorded; a new member always gets its id from lastId.
        if (values.ValueOf(PR_MEMBER_ID))
          ReportProtocolProblem(L"MS-OXCPERM 3.1.4.2", L"A ROW_ADD entry carries PidTagMemberId.");
        // Members are matched by the user the entry id resolves to, not by its bytes, so two entry
        // ids that name one user update a single row.
        const MailboxUser* user = UserOfEntryId(*entryId);
        if (!user) return {MAPI_E_NOT_FOUND, L"The member's entry id names nobody in the address book."};
        // The client's entry id bytes are kept as they came, for the new row.
        const std::vector<BYTE> id(entryId->Value.bin.lpb, entryId->Value.bin.lpb + entryId->Value.bin.cb);
        // A member who is already listed keeps his entry; only the rights change.
        for (PropBag& row : rows) {
          const SPropValue* existing = row.ValueOf(PR_MEMBER_ENTRYID);
          if (existing && UserOfEntryId(*existing) == user) {
            row.Put(PR_MEMBER_RIGHTS, StoredValue::Long(PR_MEMBER_RIGHTS, static_cast<LONG>(newRights(RightsOf(row)))));
            return {};
          }
        }
        // Ids go up by one from lastId and are not reused after a removal. newRights(0) means
        // that, without ACLTABLE_FREEBUSY, a new member starts with no free/busy rights.
        rows.push_back(AclMemberRow(++lastId, id, user->displayName, newRights(0)));
        return {};
      }
      case ROW_MODIFY:
      case ROW_REMOVE: {
        const auto memberId = I8Of(values, PR_MEMBER_ID);
        if (!memberId) return {MAPI_E_INVALID_PARAMETER, L"The entry needs PR_MEMBER_ID."};
        const auto row = FindById(rows, PR_MEMBER_ID, *memberId);
        if (row == rows.end()) return {MAPI_E_NOT_FOUND, L"No member has id " + std::to_wstring(*memberId) + L"."};
        const bool fixed = *memberId == kDefaultMember || *memberId == kAnonymousMember;
        if (rowFlags == ROW_REMOVE) {
          // The default and anonymous entries cannot go; removing them takes their rights away.
          if (fixed)
            row->Put(PR_MEMBER_RIGHTS, StoredValue::Long(PR_MEMBER_RIGHTS, 0));
          else
            rows.erase(row);
          return {};
        }
        // Only the rights are taken from a ROW_MODIFY entry; any other value it carries is
        // ignored.
        if (!rights) return {MAPI_E_INVALID_PARAMETER, L"ROW_MODIFY needs PR_MEMBER_RIGHTS."};
        row->Put(PR_MEMBER_RIGHTS, StoredValue::Long(PR_MEMBER_RIGHTS, static_cast<LONG>(newRights(RightsOf(*row)))));
        return {};
      }
      // ROW_EMPTY lands here too.
      default: return {MAPI_E_INVALID_PARAMETER, L"Unknown row flags " + std::to_wstring(rowFlags) + L"."};
    }
  }
};

// ---- Rules ------------------------------------------------------------------------------------

// MS-OXORULE 2.2.5.1.1: the flavors a client may send with an action; empty when it passes.
std::wstring FlavorProblem(const ACTION& action) {
  const ULONG flavor = action.ulActionFlavor;
  switch (action.acttype) {
    case OP_REPLY:
    case OP_OOF_REPLY:
      // A reply's flavor is one of these three values, not a combination of them.
      if (flavor == 0 || flavor == DO_NOT_SEND_TO_ORIGINATOR || flavor == STOCK_REPLY_TEMPLATE) return {};
      return L"A reply takes the flavor 0, DO_NOT_SEND_TO_ORIGINATOR or STOCK_REPLY_TEMPLATE, not " + Hex(flavor) +
             L".";
    case OP_FORWARD:
      // Only the low four bits are flavors a forward can carry; FWD_AS_ATTACHMENT or
      // FWD_AS_SMS_ALERT must also stand alone, so FWD_AS_ATTACHMENT | FWD_PRESERVE_SENDER fails.
      if (flavor & ~0xFUL) return L"OP_FORWARD has unused flavor bits set.";
      if ((flavor & FWD_AS_ATTACHMENT) && flavor != FWD_AS_ATTACHMENT)
        return L"FWD_AS_ATTACHMENT cannot be combined with other flavors.";
      if ((flavor & FWD_AS_SMS_ALERT) && flavor != FWD_AS_SMS_ALERT)
        return L"FWD_AS_SMS_ALERT cannot be combined with other flavors.";
      return {};
    default: return flavor ? L"This action type takes no flavor." : std::wstring();
  }
}

// The MS-OXORULE 2.2.5 checks of one action; empty when it passes. A flavor the client must not send
// is also recorded.
std::wstring ActionProblem(const ACTION& action) {
  // Any action type outside the range OP_MOVE to OP_MARK_AS_READ fails, and no flavor is recorded
  // for it.
  if (action.acttype < OP_MOVE || action.acttype > OP_MARK_AS_READ) return L"Unknown action type.";
  // A flavor problem is both recorded and refused; the recipient check below refuses without
  // recording.
  if (std::wstring flavor = FlavorProblem(action); !flavor.empty()) {
    ReportProtocolProblem(L"MS-OXORULE 2.2.5.1.1", flavor);
    return flavor;
  }
  if ((action.acttype == OP_FORWARD || action.acttype == OP_DELEGATE) &&
      (!action.lpadrlist || action.lpadrlist->cEntries == 0))
    return L"A forward or delegate needs recipients.";
  return {};
}

std::wstring ActionsProblem(const ACTIONS* actions) {
  // The first action that fails is named, for example "Action 1: A forward or delegate needs
  // recipients.".
  if (!actions || actions->cActions == 0) return L"A rule needs at least one action.";
  if (actions->ulVersion != EDK_RULES_VERSION) return L"The actions have an unknown version.";
  for (UINT i = 0; i < actions->cActions; ++i)
    if (std::wstring problem = ActionProblem(actions->lpAction[i]); !problem.empty())
      return L"Action " + std::to_wstring(i) + L": " + problem;
  return {};
}

// MS-OXORULE 3.2.5.2: a condition the server could not evaluate is incorrect data and refused, with
// the answer IMAPITable::Restrict gives for the same tree.
Outcome CheckCondition(const SPropValue& condition) {
  // A condition value holding no tree passes. A tree is audited and then built only to test it;
  // the built copy is discarded.
  const SRestriction* tree = RestrictionIn(condition);
  if (tree) AuditRestriction(*tree);
  std::unique_ptr<OwnedRestriction> checked;
  const HRESULT hr = tree ? OwnedRestriction::Make(*tree, checked) : S_OK;
  if (SUCCEEDED(hr)) return {};
  return {hr, hr == MAPI_E_TOO_COMPLEX
                  ? L"The condition cannot be evaluated (a content restriction on a value that is neither text "
                    L"nor binary, RELOP_RE, or a tree deeper than 256 levels)."
                  : L"The condition is malformed (an unknown kind, a missing pointer, or an unknown relop or "
                    L"fuzzy level)."};
}

// The reply templates the actions name must be found by entry id and GUID in the rule's folder
// (MS-OXORULE 3.1.4.2.5, 2.2.5.1.2.2). A server takes the rule; delivery then cannot answer with it.
void CheckReplyTemplates(const ACTIONS& actions, const FolderView& folder) {
  // Only records problems: a rule whose reply template is missing is still stored.
  for (UINT i = 0; i < actions.cActions; ++i) {
    const ACTION& action = actions.lpAction[i];
    if (action.acttype != OP_REPLY && action.acttype != OP_OOF_REPLY) continue;
    const MailboxObject* found = nullptr;
    if (const TemplateProblem problem = FindReplyTemplate(folder.config, folder.content, folder.folder, action, &found);
        problem.section)
      ReportProtocolProblem(problem.section, L"Action " + std::to_wstring(i) + L": " + problem.text + L".");
  }
}

// The rule properties a client may set; text goes in as UTF-16 whatever width it came in.
Outcome TakeRuleValues(const PropBag& values, const FolderView& folder, PropBag& rule) {
  // Values come one per property id, so TextOf below returns the very value being handled.
  for (const auto& [id, entry] : values.Entries()) {
    const ULONG tag = entry.value.Tag();
    // The switch is on the full tag, so a known property sent with the wrong type fails through
    // the default case.
    switch (tag) {
      case PR_RULE_STATE: {
        // MS-OXORULE 2.2.1.3.1.3: ST_CLEAR_OOF_HIST resets the rule's Out-of-Office history; it is a
        // request, not a state, and is not kept.
        const ULONG state = static_cast<ULONG>(entry.value.Value().Value.l);
        // For example, ST_ENABLED | ST_CLEAR_OOF_HIST erases the history and stores ST_ENABLED.
        if (state & ST_CLEAR_OOF_HIST) rule.Erase(PROP_ID(kTagOofHistory));
        rule.Put(tag, StoredValue::Long(tag, static_cast<LONG>(state & ~ST_CLEAR_OOF_HIST)));
        break;
      }
      case PR_RULE_SEQUENCE:
      case PR_RULE_USER_FLAGS:
      case PR_RULE_LEVEL:
      case PR_RULE_PROVIDER_DATA: rule.Put(tag, entry.value); break;
      case PR_RULE_CONDITION:
        if (const Outcome checked = CheckCondition(entry.value.Value()); !checked.Ok()) return checked;
        rule.Put(tag, entry.value);
        break;
      case PR_RULE_ACTIONS:
        // Malformed actions fail the entry. Reply template problems after that are only recorded.
        if (std::wstring problem = ActionsProblem(ActionsIn(entry.value.Value())); !problem.empty())
          return {MAPI_E_INVALID_PARAMETER, problem};
        CheckReplyTemplates(*ActionsIn(entry.value.Value()), folder);
        rule.Put(tag, entry.value);
        break;
      case PR_RULE_PROVIDER_A:
      case PR_RULE_PROVIDER_W:
      case PR_RULE_NAME_A:
      case PR_RULE_NAME_W: {
        // The _A and _W forms of a property are kept as the one PT_UNICODE value, whichever came
        // last.
        const ULONG wide = CHANGE_PROP_TYPE(tag, PT_UNICODE);
        rule.Put(wide, StoredValue::Unicode(wide, *TextOf(values, PROP_ID(tag))));
        break;
      }
      // Apply reads the id itself to find the rule, so it is skipped here.
      case PR_RULE_ID: break;  // the server's, never the client's (see Apply)
      // The tag is written in decimal.
      default: return {MAPI_E_INVALID_PARAMETER, L"A rule has no property " + std::to_wstring(tag) + L"."};
    }
  }
  return {};
}

class RulesTable final : public ModifyTableObject {
 public:
  explicit RulesTable(ModifyTableHost host) : ModifyTableObject(std::move(host), L"rules table") {}

 protected:
  // No CheckFlags override: ROWLIST_REPLACE is accepted with nothing recorded.
  ULONG AllowedGetTableFlags() const override { return MAPI_UNICODE; }
  ULONG AllowedModifyFlags() const override { return ROWLIST_REPLACE; }
  std::vector<ULONG> Columns() const override {
    return {PR_RULE_ID,      PR_RULE_SEQUENCE,   PR_RULE_STATE,  PR_RULE_USER_FLAGS, PR_RULE_CONDITION,
            PR_RULE_ACTIONS, PR_RULE_PROVIDER_W, PR_RULE_NAME_W, PR_RULE_LEVEL,      PR_RULE_PROVIDER_DATA};
  }
  std::wstring Noun() const override { return L"rules"; }

  // What every stored rule has; a change that would leave a rule without it is refused.
  static Outcome CompleteRule(const PropBag& rule) {
    // A rule without a condition is accepted; only the provider name and the actions are required.
    const auto provider = TextOf(rule, PROP_ID(PR_RULE_PROVIDER_W));
    if (!provider || provider->empty()) return {MAPI_E_INVALID_PARAMETER, L"A rule needs PR_RULE_PROVIDER."};
    if (!rule.Find(PROP_ID(PR_RULE_ACTIONS))) return {MAPI_E_INVALID_PARAMETER, L"A rule needs PR_RULE_ACTIONS."};
    return {};
  }

  Outcome Apply(ULONG rowFlags, const PropBag& values, ULONG, const FolderView& folder, std::vector<PropBag>& rows,
                int64_t& lastId) const override {
    // lastId is raised only after the rule passes, so a refused add uses up no id.
    if (rowFlags == ROW_ADD) {
      if (values.ValueOf(PR_RULE_ID))
        ReportProtocolProblem(L"MS-OXORULE 3.1.4.2.1", L"A ROW_ADD entry carries PidTagRuleId.");
      PropBag rule;
      if (const Outcome taken = TakeRuleValues(values, folder, rule); !taken.Ok()) return taken;
      if (const Outcome complete = CompleteRule(rule); !complete.Ok()) return complete;
      rule.Put(PR_RULE_ID, I8(PR_RULE_ID, ++lastId));
      rows.push_back(std::move(rule));
      return {};
    }
    if (rowFlags != ROW_MODIFY && rowFlags != ROW_REMOVE)
      return {MAPI_E_INVALID_PARAMETER, L"Unknown row flags " + std::to_wstring(rowFlags) + L"."};
    const auto ruleId = I8Of(values, PR_RULE_ID);
    // Id 0 names no rule, even if a stored row carries it.
    if (!ruleId || *ruleId == 0) return {MAPI_E_NOT_FOUND, L"The entry names no rule (PR_RULE_ID)."};
    const auto row = FindById(rows, PR_RULE_ID, *ruleId);
    if (row == rows.end()) return {MAPI_E_NOT_FOUND, L"No rule has id " + std::to_wstring(*ruleId) + L"."};
    if (rowFlags == ROW_REMOVE) {
      // The extra values are recorded and ignored; the rule is still removed.
      if (values.Entries().size() != 1)
        ReportProtocolProblem(L"MS-OXORULE 3.1.4.2.1", L"A ROW_REMOVE entry carries more than PidTagRuleId.");
      rows.erase(row);
      return {};
    }
    // Works on a copy, so a value that fails leaves the stored rule as it was for the entries that
    // follow.
    PropBag changed = *row;
    if (const Outcome taken = TakeRuleValues(values, folder, changed); !taken.Ok()) return taken;
    if (const Outcome complete = CompleteRule(changed); !complete.Ok()) return complete;
    *row = std::move(changed);
    return {};
  }
};

}  // namespace

// The new object goes straight to the caller. A missing out pointer or a host without rows gives
// E_INVALIDARG.
HRESULT CreateAclTable(ModifyTableHost host, IExchangeModifyTable** table) {
  if (!table || !host.rows) return E_INVALIDARG;
  *table = new AclTable(std::move(host));
  return S_OK;
}

HRESULT CreateRulesTable(ModifyTableHost host, IExchangeModifyTable** table) {
  if (!table || !host.rows) return E_INVALIDARG;
  *table = new RulesTable(std::move(host));
  return S_OK;
}

namespace {

// MS-OXORULE 3.2.5.2: PidTagHasRules says whether the folder has rules.
void KeepHasRules(MailboxObject& folder, const std::vector<PropBag>& rules) {
  // TRUE while any rule remains, FALSE once the last one is removed; nothing is written if the
  // value cannot be built.
  SPropValue value{PR_HAS_RULES, 0, {}};
  value.Value.b = rules.empty() ? FALSE : TRUE;
  StoredValue stored;
  if (SUCCEEDED(StoredValue::Make(value, stored))) folder.props.Put(PR_HAS_RULES, std::move(stored));
}

class MailboxRows final : public FolderRows {
 public:
  MailboxRows(std::shared_ptr<Mailbox> mailbox, const StoreConfig& config, uint32_t folder, FolderTable table)
      : m_mailbox(std::move(mailbox)), m_config(config), m_folder(folder), m_table(table) {}

  // Refreshing first picks up changes written to the store's file since it was last read.
  Outcome Read(std::vector<PropBag>& rows) const override {
    if (const Outcome refreshed = m_mailbox->Refresh(); !refreshed.Ok()) return refreshed;
    const std::shared_ptr<const MailboxContent> content = m_mailbox->Content();
    if (!content->Find(m_folder)) return {MAPI_E_NOT_FOUND, L"The folder no longer exists."};
    const auto tables = content->tables.find(m_folder);
    // A folder with no tables entry reads as no rows; the ACL then shows its default entries.
    rows = tables == content->tables.end() ? std::vector<PropBag>() : Rows(tables->second);
    return {};
  }

  Outcome Change(const std::function<Outcome(std::vector<PropBag>&, int64_t&, const FolderView&)>& apply) override {
    return m_mailbox->Change([&](MailboxContent& content) -> Outcome {
      // The folder is looked up again inside the change, since it may have been deleted after the
      // table was opened.
      MailboxObject* folder = content.Find(m_folder);
      if (!folder) return {MAPI_E_NOT_FOUND, L"The folder no longer exists."};
      const FolderView view{m_config, content, m_folder};
      // operator[] creates the folder's tables on the first change, starting its id counters
      // there.
      FolderTables& tables = content.tables[m_folder];
      if (m_table == FolderTable::Acl) return apply(tables.acl, tables.lastMemberId, view);
      const Outcome applied = apply(tables.rules, tables.lastRuleId, view);
      // Updated only for rules and only when the change succeeded; a failed change leaves
      // PR_HAS_RULES untouched.
      if (applied.Ok()) KeepHasRules(*folder, tables.rules);
      return applied;
    });
  }

 private:
  const std::vector<PropBag>& Rows(const FolderTables& tables) const {
    return m_table == FolderTable::Acl ? tables.acl : tables.rules;
  }

  std::shared_ptr<Mailbox> m_mailbox;
  // Held by value, so the row source does not depend on the caller's StoreConfig after
  // construction.
  const StoreConfig m_config;
  uint32_t m_folder;
  FolderTable m_table;
};

}  // namespace

// Each table gets its own row source; the rows themselves stay in the shared Mailbox.
std::shared_ptr<FolderRows> MailboxFolderRows(std::shared_ptr<Mailbox> mailbox, const StoreConfig& config,
                                              uint32_t folder, FolderTable table) {
  return std::make_shared<MailboxRows>(std::move(mailbox), config, folder, table);
}

}  // namespace mapisim
