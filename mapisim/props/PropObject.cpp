#include "props/PropObject.h"

#include "core/CallLog.h"
#include "core/Memory.h"
#include "props/NamedProps.h"
#include "props/PropOutput.h"
#include "props/PropStream.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace mapisim {

// {6D617069-7369-6D00-5052-4F5041434345}: private to the simulator.
const IID kIID_ISimPropAccess = {0x6D617069, 0x7369, 0x6D00, {0x50, 0x52, 0x4F, 0x50, 0x41, 0x43, 0x43, 0x45}};

namespace {

// What every simulated store supports, STORE_UNICODE_OK apart (PidTagStoreSupportMask, MS-OXCSTOR).
constexpr ULONG kStoreSupport = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_MODIFY_OK | STORE_CREATE_OK |
                                STORE_ATTACH_OK | STORE_OLE_OK | STORE_SUBMIT_OK | STORE_NOTIFY_OK | STORE_MV_PROPS_OK |
                                STORE_CATEGORIZE_OK | STORE_RTF_OK | STORE_RESTRICTION_OK | STORE_SORT_OK |
                                STORE_HTML_OK | STORE_ANSI_OK;

FILETIME Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

bool IsUnicode(ULONG type) { return type == PT_UNICODE || type == PT_MV_UNICODE; }

// The string type of the width MAPI_UNICODE asks for, keeping `type`'s valuedness.
ULONG WidthFor(ULONG type, ULONG flags) {
  const bool wide = (flags & MAPI_UNICODE) != 0;
  if (type & MV_FLAG) return wide ? PT_MV_UNICODE : PT_MV_STRING8;
  return wide ? PT_UNICODE : PT_STRING8;
}

// Whether a tag's type names a stored value of type `stored` (DeleteProps).
bool TypeMatches(ULONG asked, ULONG stored) {
  return asked == PT_UNSPECIFIED || asked == stored || (IsStringType(stored) && OtherWidth(stored) == asked);
}

// The types a property stream reads and writes (RopOpenStream, MS-OXCPRPT).
bool Streamable(ULONG type) {
  switch (type) {
    case PT_BINARY:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_OBJECT: return true;
    default:  // fixed-size and multi-valued types have no stream
      return false;
  }
}

void AppendBytes(std::vector<BYTE>& out, const void* bytes, size_t cb) {
  const auto* p = static_cast<const BYTE*>(bytes);
  out.insert(out.end(), p, p + cb);
}

std::wstring Count(const wchar_t* name, const SPropTagArray* tags) {
  return std::wstring(name) + L"=" + (tags ? std::to_wstring(tags->cValues) : std::wstring(L"NULL"));
}

std::wstring IidText(LPCIID iid) {
  if (!iid) return L"NULL";
  if (IsEqualIID(*iid, IID_IStream)) return L"IStream";
  wchar_t text[40] = {};
  StringFromGUID2(*iid, text, 40);
  return text;
}

}  // namespace

// One IMAPIProp call: logged, holding the object's lock, and remembering failures and warnings
// (with what failed) for GetLastError.
class PropCore::Call : public MethodCall {
 public:
  Call(PropCore& core, const wchar_t* method, ULONG flags, std::wstring detail, bool lock = true)
      : MethodCall(core.m_lastError, method, flags, std::move(detail)) {
    if (lock) m_lock = std::unique_lock(core.m_mutex);
  }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
};

PropCore::PropCore(IUnknown& owner, Identity identity)
    : m_owner(owner),
      m_store(std::move(identity.store)),
      m_objectType(identity.objectType),
      m_writable(!identity.readOnly),
      m_objectNumber(m_store->NextObjectNumber()),
      m_created(Now()),
      m_lastModified(m_created) {
  GUID key{};
  CoCreateGuid(&key);
  AppendBytes(m_searchKey, &key, sizeof key);
}

void PropCore::AddComputed(PropBag& computed) const {
  const auto put = [&computed](StoredValue value) {
    const ULONG tag = value.Tag();
    computed.Put(tag, std::move(value));
  };
  const Modes modes = CurrentModes();
  put(StoredValue::Long(PR_OBJECT_TYPE, static_cast<LONG>(m_objectType)));
  put(StoredValue::Long(PR_STORE_SUPPORT_MASK,
                        static_cast<LONG>(kStoreSupport | (modes.eightBitStore ? 0 : STORE_UNICODE_OK))));
  put(StoredValue::Long(
      PR_ACCESS,
      static_cast<LONG>(m_writable ? MAPI_ACCESS_READ | MAPI_ACCESS_MODIFY | MAPI_ACCESS_DELETE : MAPI_ACCESS_READ)));
  put(StoredValue::Long(PR_ACCESS_LEVEL, m_writable ? MAPI_MODIFY : 0));
  put(StoredValue::Time(PR_CREATION_TIME, m_created));
  put(StoredValue::Time(PR_LAST_MODIFICATION_TIME, m_lastModified));
  // Record key: the store's UID and the object's number; entry id: flags, the same, and the type.
  std::vector<BYTE> key;
  AppendBytes(key, m_store->Uid().ab, sizeof m_store->Uid().ab);
  AppendBytes(key, &m_objectNumber, sizeof m_objectNumber);
  put(StoredValue::Binary(PR_RECORD_KEY, key.data(), key.size()));
  put(StoredValue::Binary(PR_SEARCH_KEY, m_searchKey.data(), m_searchKey.size()));
  if (m_saved) {
    std::vector<BYTE> entryId(4, 0);
    AppendBytes(entryId, key.data(), key.size());
    AppendBytes(entryId, &m_objectType, sizeof m_objectType);
    put(StoredValue::Binary(PR_ENTRYID, entryId.data(), entryId.size()));
  }
  if (m_objectType == MAPI_MESSAGE) {
    size_t size = 0;
    for (const auto& [id, entry] : m_bag.Entries()) size += entry.value.Size();
    put(StoredValue::Long(PR_MESSAGE_SIZE, static_cast<LONG>(std::min<size_t>(size, 0x7FFFFFFF))));
  }
}

HRESULT PropCore::Commit(ULONG) { return S_OK; }

SCODE PropCore::CopySubObjects(PropCore&, const std::function<bool(ULONG)>&, ULONG) { return S_OK; }

HRESULT PropCore::OpenOther(ULONG, LPCIID, ULONG, LPUNKNOWN*) { return MAPI_E_INTERFACE_NOT_SUPPORTED; }

PropBag PropCore::Computed() const {
  PropBag computed;
  AddComputed(computed);
  return computed;
}

StoredValue PropCore::ReadValue(ULONG tag, ULONG ulFlags, const PropBag& computed, const Modes& modes) const {
  const ULONG id = PROP_ID(tag);
  const ULONG asked = PROP_TYPE(tag);
  const PropBag::Entry* entry = computed.Find(id);
  if (!entry) entry = m_bag.Find(id);
  if (!entry) return StoredValue::Error(id, MAPI_E_NOT_FOUND);
  const ULONG stored = PROP_TYPE(entry->tag);
  // An object property is read with OpenProperty only.
  if (stored == PT_OBJECT)
    return StoredValue::Error(id, asked == PT_OBJECT || asked == PT_UNSPECIFIED ? MAPI_E_NO_SUPPORT : MAPI_E_NOT_FOUND);
  // PT_UNSPECIFIED: the stored type; for strings the width MAPI_UNICODE asks for.
  const ULONG wanted = asked != PT_UNSPECIFIED ? asked : IsStringType(stored) ? WidthFor(stored, ulFlags) : stored;
  if (modes.ansiOnly && IsUnicode(wanted)) return StoredValue::Error(id, MAPI_E_BAD_CHARWIDTH);
  StoredValue value;
  if (wanted == stored)
    value = entry->value;
  else if (IsStringType(stored) && OtherWidth(stored) == wanted)
    value = ConvertWidth(entry->value.Value(), wanted, CP_ACP);
  else
    return StoredValue::Error(id, MAPI_E_NOT_FOUND);
  // Too large for GetProps: the caller is to use OpenProperty (E_OUTOFMEMORY, as Exchange answers).
  if (modes.getPropsSizeLimit && PayloadBytes(value.Value()) > modes.getPropsSizeLimit)
    return StoredValue::Error(id, MAPI_E_NOT_ENOUGH_MEMORY);
  return value;
}

SCODE PropCore::WriteValue(const SPropValue& value, const PropBag& computed, const Modes& modes) {
  const ULONG id = PROP_ID(value.ulPropTag);
  const ULONG type = PROP_TYPE(value.ulPropTag);
  if (id == PROP_ID_NULL || id == PROP_ID_INVALID) return MAPI_E_INVALID_PARAMETER;
  if (computed.Find(id)) return MAPI_E_COMPUTED;
  if (type == PT_UNSPECIFIED || type == PT_NULL || type == PT_ERROR || type == PT_OBJECT || (type & MV_INSTANCE))
    return MAPI_E_INVALID_TYPE;
  if (modes.ansiOnly && IsUnicode(type)) return MAPI_E_BAD_CHARWIDTH;
  StoredValue stored;
  if (const SCODE sc = StoredValue::Make(value, stored); FAILED(sc)) return sc;
  // An 8-bit store keeps text in the system code page, whatever width it was written in.
  if (modes.eightBitStore && IsUnicode(type)) stored = ConvertWidth(stored.Value(), OtherWidth(type), CP_ACP);
  const ULONG tag = stored.Tag();
  m_bag.Put(tag, std::move(stored));
  Touch();
  return S_OK;
}

std::vector<ULONG> PropCore::ListTags(ULONG ulFlags, const PropBag& computed) const {
  std::map<ULONG, ULONG> tags;  // by id
  for (const auto& [id, entry] : m_bag.Entries()) tags[id] = entry.tag;
  for (const auto& [id, entry] : computed.Entries()) tags[id] = entry.tag;
  std::vector<ULONG> list;
  for (const auto& [id, tag] : tags) {
    const ULONG type = PROP_TYPE(tag);
    list.push_back(IsStringType(type) ? PROP_TAG(WidthFor(type, ulFlags), id) : tag);
  }
  return list;
}

HRESULT PropCore::StreamContent(ULONG tag, const PropBag& computed, std::vector<BYTE>& content) const {
  const ULONG id = PROP_ID(tag);
  const ULONG asked = PROP_TYPE(tag);
  const PropBag::Entry* entry = computed.Find(id);
  if (!entry) entry = m_bag.Find(id);
  if (!entry) return MAPI_E_NOT_FOUND;
  const ULONG stored = PROP_TYPE(entry->tag);
  const SPropValue& value = entry->value.Value();
  switch (asked) {
    case PT_OBJECT:
    case PT_BINARY:
      if (stored != asked) return MAPI_E_NOT_FOUND;
      AppendBytes(content, value.Value.bin.lpb, value.Value.bin.cb);
      return S_OK;
    case PT_STRING8:
    case PT_UNICODE: {
      if (stored != PT_STRING8 && stored != PT_UNICODE) return MAPI_E_NOT_FOUND;
      const StoredValue text = ConvertWidth(value, asked, CP_ACP);
      const SPropValue& v = text.Value();
      AppendBytes(content, asked == PT_UNICODE ? static_cast<const void*>(v.Value.lpszW) : v.Value.lpszA,
                  PayloadBytes(v));
      return S_OK;
    }
    default: return MAPI_E_NO_SUPPORT;  // refused by OpenProperty before
  }
}

HRESULT PropCore::CommitStream(ULONG tag, const std::vector<BYTE>& bytes) {
  std::lock_guard lock(m_mutex);
  if (!m_writable) return STG_E_ACCESSDENIED;
  const ULONG id = PROP_ID(tag);
  StoredValue value;
  switch (PROP_TYPE(tag)) {
    case PT_OBJECT:
      m_bag.Put(tag, StoredValue::Binary(PROP_TAG(PT_BINARY, id), bytes.data(), bytes.size()));
      Touch();
      return S_OK;
    case PT_BINARY: value = StoredValue::Binary(tag, bytes.data(), bytes.size()); break;
    case PT_STRING8: {
      std::string text(bytes.begin(), bytes.end());
      text.erase(text.find_last_not_of('\0') + 1);  // a written terminator is not part of the text
      value = StoredValue::String8(tag, text);
      break;
    }
    case PT_UNICODE: {
      std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
      std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
      text.erase(text.find_last_not_of(L'\0') + 1);
      value = StoredValue::Unicode(tag, text);
      break;
    }
    default: return STG_E_INVALIDFUNCTION;  // streams are opened on the types above only
  }
  return WriteValue(value.Value(), Computed(), CurrentModes());
}

HRESULT PropCore::GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) {
  return m_lastError.Method(L"IMAPIProp::GetLastError", hResult, ulFlags, lppMAPIError);
}

HRESULT PropCore::SaveChanges(ULONG ulFlags) {
  Call call(*this, L"IMAPIProp::SaveChanges", ulFlags, {});
  if (call.Fault()) return call.Result();
  constexpr ULONG kKnown = KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS;
  if (ulFlags & ~kKnown) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  if ((ulFlags & KEEP_OPEN_READONLY) && (ulFlags & KEEP_OPEN_READWRITE))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"KEEP_OPEN_READONLY and KEEP_OPEN_READWRITE together");
  if (!m_writable) return call.Answer(MAPI_E_NO_ACCESS, L"the object is read-only");
  if (const HRESULT hr = Commit(ulFlags); FAILED(hr)) return call.Answer(hr, L"the changes could not be stored");
  if (m_modified || !m_saved) m_lastModified = Now();
  m_saved = true;
  m_modified = false;
  // Without KEEP_OPEN_READWRITE the object takes no more changes.
  if (!(ulFlags & KEEP_OPEN_READWRITE)) m_writable = false;
  return call.Ok();
}

HRESULT PropCore::GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                           LPSPropValue* lppPropArray) {
  Call call(*this, L"IMAPIProp::GetProps", ulFlags, Count(L"tags", lpPropTagArray));
  if (lpcValues) *lpcValues = 0;
  if (lppPropArray) *lppPropArray = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpcValues || !lppPropArray || (lpPropTagArray && lpPropTagArray->cValues == 0))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointers or an empty tag array");
  if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  const Modes modes = CurrentModes();
  if (modes.ansiOnly && (ulFlags & MAPI_UNICODE))
    return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
  const PropBag computed = Computed();
  std::vector<ULONG> asked;
  if (lpPropTagArray) {
    asked.assign(lpPropTagArray->aulPropTag, lpPropTagArray->aulPropTag + lpPropTagArray->cValues);
  } else {
    // All properties: object properties are opened, never read (IMAPIProp::GetProps remarks).
    for (const ULONG tag : ListTags(ulFlags, computed))
      if (PROP_TYPE(tag) != PT_OBJECT) asked.push_back(tag);
  }
  std::vector<StoredValue> values;
  size_t errors = 0;
  for (const ULONG tag : asked) {
    values.push_back(ReadValue(tag, ulFlags, computed, modes));
    if (PROP_TYPE(values.back().Tag()) == PT_ERROR) ++errors;
  }
  if (const SCODE sc = HandOutValues(values, lppPropArray); FAILED(sc))
    return call.Answer(sc, L"no memory for the values");
  *lpcValues = static_cast<ULONG>(values.size());
  if (errors == 0) return call.Ok();
  call.Detail(L"errors=" + std::to_wstring(errors));
  return call.Answer(MAPI_W_ERRORS_RETURNED, std::to_wstring(errors) + L" of " + std::to_wstring(values.size()) +
                                                 L" properties could not be returned");
}

HRESULT PropCore::GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) {
  Call call(*this, L"IMAPIProp::GetPropList", ulFlags, {});
  if (lppPropTagArray) *lppPropTagArray = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppPropTagArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no result pointer");
  if (ulFlags & ~MAPI_UNICODE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  if (CurrentModes().ansiOnly && (ulFlags & MAPI_UNICODE))
    return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support MAPI_UNICODE");
  const std::vector<ULONG> tags = ListTags(ulFlags, Computed());
  if (const SCODE sc = HandOutTags(tags, lppPropTagArray); FAILED(sc))
    return call.Answer(sc, L"no memory for the list");
  call.Detail(L"-> " + std::to_wstring(tags.size()));
  return call.Ok();
}

HRESULT PropCore::OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG, ULONG ulFlags, LPUNKNOWN* lppUnk) {
  Call call(*this, L"IMAPIProp::OpenProperty", ulFlags, L"tag=" + Hex(ulPropTag) + L" iid=" + IidText(lpiid));
  if (lppUnk) *lppUnk = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpiid || !lppUnk) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no interface or result pointer");
  constexpr ULONG kKnown = MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS;
  if (ulFlags & ~kKnown) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  if ((ulFlags & MAPI_CREATE) && !(ulFlags & MAPI_MODIFY))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"MAPI_CREATE without MAPI_MODIFY");
  if (!IsEqualIID(*lpiid, IID_IStream)) {
    const HRESULT hr = OpenOther(ulPropTag, lpiid, ulFlags, lppUnk);
    return FAILED(hr) ? call.Answer(hr, L"the property does not open with interface " + IidText(lpiid)) : call.Ok();
  }
  const ULONG type = PROP_TYPE(ulPropTag);
  if (!Streamable(type))
    return call.Answer(MAPI_E_NO_SUPPORT,
                       L"only binary, string and object properties open as streams, not " + Hex(ulPropTag));
  if (CurrentModes().ansiOnly && type == PT_UNICODE)
    return call.Answer(MAPI_E_BAD_CHARWIDTH, L"this provider does not support PT_UNICODE");
  bool write = (ulFlags & MAPI_MODIFY) != 0;
  if (write && !m_writable) {
    if (!(ulFlags & MAPI_BEST_ACCESS) || (ulFlags & MAPI_CREATE))
      return call.Answer(MAPI_E_NO_ACCESS, L"the object is read-only");
    write = false;
  }
  const PropBag computed = Computed();
  if (write && computed.Find(PROP_ID(ulPropTag)))
    return call.Answer(MAPI_E_COMPUTED, L"the property is computed and cannot be written");
  std::vector<BYTE> content;
  if (!(ulFlags & MAPI_CREATE))
    if (const HRESULT hr = StreamContent(ulPropTag, computed, content); FAILED(hr))
      return call.Answer(hr, L"the property " + Hex(ulPropTag) + L" does not exist");
  IStream* stream = nullptr;
  if (const HRESULT hr = CreatePropStream(m_owner, *this, ulPropTag, std::move(content), write, &stream); FAILED(hr))
    return call.Answer(hr, L"the stream could not be created");
  *lppUnk = stream;
  call.Detail(write ? L"read-write" : L"read-only");
  return call.Ok();
}

HRESULT PropCore::SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) {
  Call call(*this, L"IMAPIProp::SetProps", 0, L"values=" + std::to_wstring(cValues));
  if (lppProblems) *lppProblems = nullptr;
  if (call.Fault()) return call.Result();
  if (cValues && !lpPropArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no values");
  if (!m_writable) return call.Answer(MAPI_E_NO_ACCESS, L"the object is read-only");
  const Modes modes = CurrentModes();
  const PropBag computed = Computed();
  ProblemList problems;
  for (ULONG i = 0; i < cValues; ++i) {
    const SPropValue& value = lpPropArray[i];
    if (value.ulPropTag == PR_NULL) continue;  // a placeholder, ignored
    if (const SCODE sc = WriteValue(value, computed, modes); FAILED(sc)) problems.Add(i, value.ulPropTag, sc);
  }
  if (!problems.Empty()) call.Detail(L"problems=" + std::to_wstring(problems.Count()));
  if (const SCODE sc = problems.HandOut(lppProblems); FAILED(sc)) return call.Answer(sc, L"no memory for the problems");
  return call.Ok();
}

HRESULT PropCore::DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) {
  Call call(*this, L"IMAPIProp::DeleteProps", 0, Count(L"tags", lpPropTagArray));
  if (lppProblems) *lppProblems = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpPropTagArray) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no tags");
  if (!m_writable) return call.Answer(MAPI_E_NO_ACCESS, L"the object is read-only");
  const PropBag computed = Computed();
  ProblemList problems;
  for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
    const ULONG tag = lpPropTagArray->aulPropTag[i];
    const PropBag::Entry* entry = m_bag.Find(PROP_ID(tag));
    if (computed.Find(PROP_ID(tag))) {
      problems.Add(i, tag, MAPI_E_COMPUTED);
    } else if (!entry || !TypeMatches(PROP_TYPE(tag), PROP_TYPE(entry->tag))) {
      problems.Add(i, tag, MAPI_E_NOT_FOUND);
    } else {
      m_bag.Erase(PROP_ID(tag));
      Touch();
    }
  }
  if (!problems.Empty()) call.Detail(L"problems=" + std::to_wstring(problems.Count()));
  if (const SCODE sc = problems.HandOut(lppProblems); FAILED(sc)) return call.Answer(sc, L"no memory for the problems");
  return call.Ok();
}

HRESULT PropCore::CopyTarget(Call& call, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
                             ComRef<ISimPropAccess>& target) {
  target.Reset();
  constexpr ULONG kKnown = MAPI_MOVE | MAPI_NOREPLACE | MAPI_DIALOG | MAPI_DECLINE_OK;
  if (ulFlags & ~kKnown) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  if (!lpInterface || !lpDestObj) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no destination or interface");
  auto* dest = static_cast<IUnknown*>(lpDestObj);
  ComRef<IUnknown> asked;
  if (FAILED(dest->QueryInterface(*lpInterface, reinterpret_cast<void**>(asked.put()))))
    return call.Answer(MAPI_E_INTERFACE_NOT_SUPPORTED,
                       L"the destination does not have interface " + IidText(lpInterface));
  ComRef<ISimPropAccess> holder;
  if (FAILED(dest->QueryInterface(kIID_ISimPropAccess, reinterpret_cast<void**>(holder.put()))))
    return call.Answer(MAPI_E_NO_SUPPORT, L"the destination is not an object of this provider");
  PropCore& core = holder->Core();
  if (&core == this) return call.Answer(MAPI_E_NO_ACCESS, L"an object cannot be copied to itself");
  if (!core.m_writable) return call.Answer(MAPI_E_NO_ACCESS, L"the destination is read-only");
  if ((ulFlags & MAPI_MOVE) && !m_writable) return call.Answer(MAPI_E_NO_ACCESS, L"MAPI_MOVE from a read-only object");
  target = std::move(holder);
  return S_OK;
}

SCODE PropCore::CopyEntry(const PropBag::Entry& entry, PropCore& dest, const PropBag& destComputed, ULONG ulFlags) {
  const ULONG id = PROP_ID(entry.tag);
  ULONG destId = id;
  // A named id means the same name in the destination's store.
  if (id >= kFirstNamedId && m_store != dest.m_store) {
    const std::optional<PropName> name = m_store->Names().NameOf(id);
    if (!name) return MAPI_E_UNEXPECTED_ID;
    const std::optional<ULONG> mapped = dest.m_store->CreateName(*name);
    if (!mapped) return MAPI_E_NOT_ENOUGH_RESOURCES;
    destId = *mapped;
  }
  if ((ulFlags & MAPI_NOREPLACE) && (dest.m_bag.Find(destId) || destComputed.Find(destId))) return S_FALSE;
  SPropValue value = entry.value.Value();
  value.ulPropTag = PROP_TAG(PROP_TYPE(value.ulPropTag), destId);
  if (PROP_TYPE(entry.tag) != PT_OBJECT) return dest.WriteValue(value, destComputed, CurrentModes());
  if (destComputed.Find(destId)) return MAPI_E_COMPUTED;
  StoredValue content;
  if (const SCODE sc = StoredValue::Make(value, content); FAILED(sc)) return sc;
  dest.m_bag.Put(PROP_TAG(PT_OBJECT, destId), std::move(content));
  dest.Touch();
  return S_OK;
}

HRESULT PropCore::CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, LPCIID lpInterface,
                         LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) {
  Call call(*this, L"IMAPIProp::CopyTo", ulFlags, Count(L"exclude", lpExcludeProps) + L" iid=" + IidText(lpInterface),
            false);
  if (lppProblems) *lppProblems = nullptr;
  if (call.Fault()) return call.Result();
  // Excluded interfaces name sub-objects (recipients, attachments); a plain property object has none.
  if (ciidExclude && !rgiidExclude) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no excluded interfaces");
  ComRef<ISimPropAccess> target;
  if (const HRESULT hr = CopyTarget(call, lpInterface, lpDestObj, ulFlags, target); FAILED(hr)) return hr;
  PropCore& dest = target->Core();
  std::scoped_lock both(m_mutex, dest.m_mutex);
  const auto excluded = [lpExcludeProps](ULONG id) {
    if (!lpExcludeProps) return false;
    const ULONG* begin = lpExcludeProps->aulPropTag;
    return std::any_of(begin, begin + lpExcludeProps->cValues, [id](ULONG tag) { return PROP_ID(tag) == id; });
  };
  const PropBag destComputed = dest.Computed();
  ProblemList problems;
  std::vector<ULONG> moved;
  ULONG index = 0;
  for (const auto& [id, entry] : m_bag.Entries()) {
    const ULONG at = index++;
    if (excluded(id)) continue;
    const SCODE sc = CopyEntry(entry, dest, destComputed, ulFlags);
    if (FAILED(sc)) problems.Add(at, entry.tag, sc);
    if (sc == S_OK && (ulFlags & MAPI_MOVE)) moved.push_back(id);
  }
  for (const ULONG id : moved) m_bag.Erase(id);
  if (!moved.empty()) Touch();
  if (const SCODE sc = CopySubObjects(dest, excluded, ulFlags); FAILED(sc))
    return call.Answer(sc, L"the sub-objects could not be copied");
  if (!problems.Empty()) call.Detail(L"problems=" + std::to_wstring(problems.Count()));
  if (const SCODE sc = problems.HandOut(lppProblems); FAILED(sc)) return call.Answer(sc, L"no memory for the problems");
  return call.Ok();
}

HRESULT PropCore::CopyProps(LPSPropTagArray lpIncludeProps, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
                            LPSPropProblemArray* lppProblems) {
  Call call(*this, L"IMAPIProp::CopyProps", ulFlags, Count(L"tags", lpIncludeProps) + L" iid=" + IidText(lpInterface),
            false);
  if (lppProblems) *lppProblems = nullptr;
  if (call.Fault()) return call.Result();
  if (!lpIncludeProps) return call.Answer(MAPI_E_INVALID_PARAMETER, L"no tags");
  ComRef<ISimPropAccess> target;
  if (const HRESULT hr = CopyTarget(call, lpInterface, lpDestObj, ulFlags, target); FAILED(hr)) return hr;
  PropCore& dest = target->Core();
  std::scoped_lock both(m_mutex, dest.m_mutex);
  const PropBag computed = Computed();
  const PropBag destComputed = dest.Computed();
  ProblemList problems;
  std::vector<ULONG> moved;
  for (ULONG i = 0; i < lpIncludeProps->cValues; ++i) {
    const ULONG tag = lpIncludeProps->aulPropTag[i];
    const PropBag::Entry* own = computed.Find(PROP_ID(tag));
    const PropBag::Entry* entry = own ? own : m_bag.Find(PROP_ID(tag));
    if (!entry) {
      problems.Add(i, tag, MAPI_E_NOT_FOUND);
      continue;
    }
    const SCODE sc = CopyEntry(*entry, dest, destComputed, ulFlags);
    if (FAILED(sc)) problems.Add(i, tag, sc);
    if (sc == S_OK && !own && (ulFlags & MAPI_MOVE)) moved.push_back(PROP_ID(tag));
  }
  for (const ULONG id : moved) m_bag.Erase(id);
  if (!moved.empty()) Touch();
  if (!problems.Empty()) call.Detail(L"problems=" + std::to_wstring(problems.Count()));
  if (const SCODE sc = problems.HandOut(lppProblems); FAILED(sc)) return call.Answer(sc, L"no memory for the problems");
  return call.Ok();
}

namespace {

// The names in MAPI memory: an array of pointers, each NULL or a MAPINAMEID chained to the array.
SCODE HandOutNames(const std::vector<std::optional<PropName>>& names, LPMAPINAMEID** out) {
  *out = nullptr;
  void* root = nullptr;
  if (const SCODE sc = AllocateBuffer(static_cast<ULONG>(names.size() * sizeof(LPMAPINAMEID)), &root); FAILED(sc))
    return sc;
  BufferPtr<LPMAPINAMEID> array(static_cast<LPMAPINAMEID*>(root));
  for (size_t i = 0; i < names.size(); ++i) {
    array.get()[i] = nullptr;
    if (!names[i]) continue;
    const PropName& name = *names[i];
    void* id = nullptr;
    void* guid = nullptr;
    if (const SCODE sc = AllocateMore(sizeof(MAPINAMEID), root, &id); FAILED(sc)) return sc;
    if (const SCODE sc = AllocateMore(sizeof(GUID), root, &guid); FAILED(sc)) return sc;
    std::memcpy(guid, &name.guid, sizeof(GUID));
    auto* entry = static_cast<LPMAPINAMEID>(id);
    entry->lpguid = static_cast<LPGUID>(guid);
    entry->ulKind = name.kind;
    if (name.kind == MNID_ID) {
      entry->Kind.lID = name.id;
    } else {
      const size_t cb = (name.name.size() + 1) * sizeof(wchar_t);
      void* text = nullptr;
      if (const SCODE sc = AllocateMore(static_cast<ULONG>(cb), root, &text); FAILED(sc)) return sc;
      std::memcpy(text, name.name.c_str(), cb);
      entry->Kind.lpwstrName = static_cast<LPWSTR>(text);
    }
    array.get()[i] = entry;
  }
  *out = array.release();
  return S_OK;
}

}  // namespace

HRESULT PropCore::GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                                  ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) {
  const bool all = lppPropTags && !*lppPropTags;
  Call call(*this, L"IMAPIProp::GetNamesFromIDs", ulFlags,
            all ? std::wstring(L"tags=NULL") : Count(L"tags", lppPropTags ? *lppPropTags : nullptr));
  if (lpcPropNames) *lpcPropNames = 0;
  if (lpppPropNames) *lpppPropNames = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppPropTags || !lpcPropNames || !lpppPropNames || (*lppPropTags && (*lppPropTags)->cValues == 0))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no tag or result pointers, or an empty tag array");
  if (ulFlags & ~(MAPI_NO_IDS | MAPI_NO_STRINGS)) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  std::vector<std::optional<PropName>> names;
  std::vector<ULONG> tags;
  size_t unknown = 0;
  if (all) {
    // Every name of the store's map, of one property set when a GUID is given.
    for (auto& [id, name] : m_store->Names().All()) {
      if (lpPropSetGuid && !IsEqualGUID(name.guid, *lpPropSetGuid)) continue;
      if ((ulFlags & MAPI_NO_IDS) && name.kind == MNID_ID) continue;
      if ((ulFlags & MAPI_NO_STRINGS) && name.kind == MNID_STRING) continue;
      tags.push_back(PROP_TAG(PT_UNSPECIFIED, id));
      names.push_back(std::move(name));
    }
  } else {
    const SPropTagArray& asked = **lppPropTags;
    for (ULONG i = 0; i < asked.cValues; ++i) {
      const ULONG id = PROP_ID(asked.aulPropTag[i]);
      // An id below 0x8000 is named by itself in PS_MAPI.
      if (id < kFirstNamedId && id != PROP_ID_NULL)
        names.push_back(PropName{kPS_MAPI, MNID_ID, static_cast<LONG>(id), {}});
      else
        names.push_back(m_store->Names().NameOf(id));
      if (!names.back()) ++unknown;
    }
  }
  if (names.empty()) return call.Ok();
  if (all)
    if (const SCODE sc = HandOutTags(tags, lppPropTags); FAILED(sc)) return call.Answer(sc, L"no memory for the tags");
  if (const SCODE sc = HandOutNames(names, lpppPropNames); FAILED(sc)) {
    if (all) {
      FreeBuffer(*lppPropTags);
      *lppPropTags = nullptr;
    }
    return call.Answer(sc, L"no memory for the names");
  }
  *lpcPropNames = static_cast<ULONG>(names.size());
  call.Detail(L"-> " + std::to_wstring(names.size()));
  if (unknown == 0) return call.Ok();
  return call.Answer(MAPI_W_ERRORS_RETURNED,
                     std::to_wstring(unknown) + L" of " + std::to_wstring(names.size()) + L" ids have no name");
}

HRESULT PropCore::GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                                  LPSPropTagArray* lppPropTags) {
  Call call(*this, L"IMAPIProp::GetIDsFromNames", ulFlags,
            lppPropNames ? L"names=" + std::to_wstring(cPropNames) : std::wstring(L"names=NULL"));
  if (lppPropTags) *lppPropTags = nullptr;
  if (call.Fault()) return call.Result();
  if (!lppPropTags || (cPropNames && !lppPropNames))
    return call.Answer(MAPI_E_INVALID_PARAMETER, L"no names or result pointer");
  if (ulFlags & ~MAPI_CREATE) return call.Answer(MAPI_E_UNKNOWN_FLAGS, L"unknown flags");
  std::vector<ULONG> tags;
  size_t unknown = 0;
  if (!lppPropNames) {
    // No names: the ids of every name in the map.
    for (const auto& [id, name] : m_store->Names().All()) tags.push_back(PROP_TAG(PT_UNSPECIFIED, id));
  }
  for (ULONG i = 0; lppPropNames && i < cPropNames; ++i) {
    PropName name;
    if (!lppPropNames[i] || !NameFromMapi(*lppPropNames[i], name))
      return call.Answer(MAPI_E_INVALID_PARAMETER, L"name " + std::to_wstring(i) + L" is not well formed");
    std::optional<ULONG> id;
    if (IsEqualGUID(name.guid, kPS_MAPI)) {
      // PS_MAPI names are property ids themselves; a string name in it is never mapped.
      if (name.kind == MNID_ID && name.id > 0 && name.id < static_cast<LONG>(kFirstNamedId))
        id = static_cast<ULONG>(name.id);
    } else {
      id = (ulFlags & MAPI_CREATE) ? m_store->CreateName(name) : m_store->Names().Find(name);
    }
    tags.push_back(id ? PROP_TAG(PT_UNSPECIFIED, *id) : PROP_TAG(PT_ERROR, 0));
    if (!id) ++unknown;
  }
  if (const SCODE sc = HandOutTags(tags, lppPropTags); FAILED(sc)) return call.Answer(sc, L"no memory for the tags");
  if (unknown == 0) return call.Ok();
  call.Detail(L"unknown=" + std::to_wstring(unknown));
  return call.Answer(MAPI_W_ERRORS_RETURNED,
                     std::to_wstring(unknown) + L" of " + std::to_wstring(tags.size()) +
                         ((ulFlags & MAPI_CREATE) ? L" names could not be mapped" : L" names are not mapped"));
}

HRESULT CreateStandalonePropObject(uint32_t store, bool readOnly, IUnknown** object) {
  auto* created = new PropObject<IMAPIProp>(L"IMAPIProp", kIID_IMAPIProp,
                                            PropCore::Identity{StoreByNumber(store), MAPI_MESSAGE, readOnly});
  *object = static_cast<IMAPIProp*>(created);
  return S_OK;
}

}  // namespace mapisim
