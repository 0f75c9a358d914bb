#include "store/Recipients.h"

#include "core/Audit.h"
#include "core/Text.h"
#include "store/Computed.h"

#include <algorithm>
#include <optional>

namespace mapisim {
namespace {

std::optional<LONG> RowIdOf(const PropBag& row) {
  const SPropValue* value = row.ValueOf(PR_ROWID);
  return value ? std::optional<LONG>(value->Value.l) : std::nullopt;
}

std::wstring TextOf(const PropBag& row, ULONG id) {
  const PropBag::Entry* entry = row.Find(id);
  if (!entry) return {};
  const SPropValue& value = entry->value.Value();
  if (PROP_TYPE(value.ulPropTag) == PT_UNICODE) return value.Value.lpszW;
  if (PROP_TYPE(value.ulPropTag) == PT_STRING8) return FromCodePage(value.Value.lpszA, CP_ACP);
  return {};
}

// MS-OXOMSG 2.2.3.1: the recipient type is To, Cc or Bcc (the resend flags of 2.2.3.1 and
// 3.3.5.1.3, MAPI_P1 and MAPI_SUBMITTED, aside).
void AuditRecipientType(LONG type) {
  constexpr ULONG kFlags = 0x00000010 | MAPI_P1 | MAPI_SUBMITTED;
  const ULONG kind = static_cast<ULONG>(type) & ~kFlags;
  if (kind < MAPI_TO || kind > MAPI_BCC)
    ReportProtocolProblem(L"MS-OXOMSG 2.2.3.1",
                          L"PidTagRecipientType " + Hex(static_cast<ULONG>(type)) + L" is not To, Cc or Bcc.");
}

// One entry's values as the row keeps them: errors, PT_NULL values and the table's own instance key
// are not recipient properties.
Outcome EntryValues(const ADRENTRY& entry, ULONG index, PropBag& values) {
  for (ULONG i = 0; i < entry.cValues; ++i) {
    const SPropValue& value = entry.rgPropVals[i];
    const ULONG type = PROP_TYPE(value.ulPropTag);
    if (type == PT_ERROR || type == PT_NULL || PROP_ID(value.ulPropTag) == PROP_ID(PR_INSTANCE_KEY)) continue;
    StoredValue stored;
    if (type == PT_UNSPECIFIED || type == PT_OBJECT || FAILED(StoredValue::Make(value, stored)))
      return {MAPI_E_INVALID_PARAMETER, L"recipient entry " + std::to_wstring(index) +
                                            L" holds a value that cannot be stored (" + Hex(value.ulPropTag) + L")"};
    values.Put(value.ulPropTag, std::move(stored));
  }
  return {};
}

std::vector<SPropValue> RowValues(const PropBag& row) {
  std::vector<SPropValue> values;
  for (const auto& [id, entry] : row.Entries()) values.push_back(entry.value.Value());
  return values;
}

}  // namespace

Outcome ModifyRecipientRows(ULONG flags, const ADRLIST& mods, std::vector<PropBag>& rows, uint32_t& nextRowId) {
  const ULONG kind = flags & kModifyRecipientKinds;
  std::vector<PropBag> result = kind == 0 ? std::vector<PropBag>{} : rows;
  uint32_t next = nextRowId;
  for (ULONG i = 0; i < mods.cEntries; ++i) {
    const ADRENTRY& entry = mods.aEntries[i];
    // A null recipient (no values) changes nothing (IMessage::ModifyRecipients remarks).
    if (entry.cValues == 0) continue;
    const std::wstring which = L"recipient entry " + std::to_wstring(i);
    if (!entry.rgPropVals) return {MAPI_E_INVALID_PARAMETER, which + L" has values but no array"};
    PropBag values;
    if (Outcome read = EntryValues(entry, i, values); !read.Ok()) return read;
    auto target = result.end();
    if (kind == MODRECIP_MODIFY || kind == MODRECIP_REMOVE) {
      const std::optional<LONG> rowId = RowIdOf(values);
      if (!rowId) return {MAPI_E_INVALID_PARAMETER, which + L" has no PR_ROWID"};
      target = std::find_if(result.begin(), result.end(), [&](const PropBag& row) { return RowIdOf(row) == rowId; });
      if (target == result.end())
        return {MAPI_E_NOT_FOUND, which + L": the message has no recipient with the row id " + std::to_wstring(*rowId)};
      if (kind == MODRECIP_REMOVE) {
        result.erase(target);
        continue;
      }
    }
    const SPropValue* type = values.ValueOf(PR_RECIPIENT_TYPE);
    if (!type) return {MAPI_E_INVALID_PARAMETER, which + L" has no PR_RECIPIENT_TYPE"};
    AuditRecipientType(type->Value.l);
    if (kind == MODRECIP_MODIFY) {
      *target = std::move(values);  // the row id came with the values
      continue;
    }
    // A new row's id is the message's, whatever the entry carried.
    values.Put(PR_ROWID, StoredValue::Long(PR_ROWID, static_cast<LONG>(next++)));
    result.push_back(std::move(values));
  }
  rows = std::move(result);
  nextRowId = next;
  return {};
}

std::wstring RecipientNames(const std::vector<PropBag>& rows, ULONG type) {
  std::wstring names;
  for (const PropBag& row : rows) {
    const SPropValue* value = row.ValueOf(PR_RECIPIENT_TYPE);
    if (!value || (static_cast<ULONG>(value->Value.l) & 0x0F) != type) continue;
    if (!names.empty()) names += L"; ";
    names += TextOf(row, PROP_ID(PR_DISPLAY_NAME_W));
  }
  return names;
}

std::wstring RecipientListDetail(ULONG flags, const ADRLIST* mods) {
  std::wstring detail = flags == 0                 ? L"replace"
                        : flags == MODRECIP_ADD    ? L"add"
                        : flags == MODRECIP_MODIFY ? L"modify"
                        : flags == MODRECIP_REMOVE ? L"remove"
                                                   : Hex(flags);
  if (!mods) return detail + L" (no list)";
  detail += L" entries=" + std::to_wstring(mods->cEntries);
  for (ULONG i = 0; i < mods->cEntries; ++i) {
    const ADRENTRY& entry = mods->aEntries[i];
    for (ULONG v = 0; entry.rgPropVals && v < entry.cValues; ++v)
      if (entry.rgPropVals[v].ulPropTag == PR_ROWID)
        detail += L" rowid=" + std::to_wstring(entry.rgPropVals[v].Value.l);
  }
  return detail;
}

LiveRowTables::LiveRowTables(ULONG keyTag, std::vector<ULONG> narrow, std::vector<ULONG> wide)
    : m_keyTag(keyTag), m_columns{std::move(narrow), std::move(wide)} {}

RecipientTables::RecipientTables()
    : LiveRowTables(PR_ROWID,
                    {PR_ROWID, PR_INSTANCE_KEY, PR_DISPLAY_NAME_A, PR_EMAIL_ADDRESS_A, PR_ADDRTYPE_A, PR_RECIPIENT_TYPE,
                     PR_ENTRYID},
                    {PR_ROWID, PR_INSTANCE_KEY, PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W, PR_RECIPIENT_TYPE,
                     PR_ENTRYID}) {}

std::optional<LONG> LiveRowTables::KeyOf(const PropBag& row) const {
  const SPropValue* value = row.ValueOf(m_keyTag);
  return value ? std::optional<LONG>(value->Value.l) : std::nullopt;
}

IMAPITable* LiveRowTables::Open(const std::vector<PropBag>& rows, bool wide) {
  Live& live = m_live[wide ? 1 : 0];
  if (!live.source) {
    live.source = TableSource::Create(m_columns[wide ? 1 : 0]);
    Follow(live, {}, rows);
  }
  return live.source->OpenView();
}

void LiveRowTables::Follow(const std::vector<PropBag>& before, const std::vector<PropBag>& after) {
  for (Live& live : m_live)
    if (live.source) Follow(live, before, after);
}

void LiveRowTables::Follow(Live& live, const std::vector<PropBag>& before, const std::vector<PropBag>& after) const {
  std::map<LONG, const PropBag*> old;
  for (const PropBag& row : before)
    if (const auto id = KeyOf(row)) old[*id] = &row;
  std::map<LONG, const PropBag*> now;
  for (const PropBag& row : after)
    if (const auto id = KeyOf(row)) now[*id] = &row;
  for (const auto& [key, row] : old)
    if (!now.count(key) && live.rows.count(key)) {
      live.source->DeleteRow(live.rows[key]);
      live.rows.erase(key);
    }
  for (const PropBag& row : after) {
    const LONG key = *KeyOf(row);
    std::vector<SPropValue> values = RowValues(row);
    const auto known = live.rows.find(key);
    if (known == live.rows.end()) {
      uint32_t tableRow = 0;
      if (SUCCEEDED(live.source->AddRow(0, values.data(), static_cast<ULONG>(values.size()), &tableRow)))
        live.rows[key] = tableRow;
      continue;
    }
    const PropBag& previous = *old.at(key);
    if (EncodeBag(previous) == EncodeBag(row)) continue;
    // A modified row is replaced whole: what it no longer has goes from the row.
    for (const auto& [id, entry] : previous.Entries())
      if (!row.Find(id)) values.push_back(SPropValue{PROP_TAG(PT_NULL, id), 0, {}});
    live.source->ModifyRow(known->second, values.data(), static_cast<ULONG>(values.size()));
  }
}

}  // namespace mapisim
