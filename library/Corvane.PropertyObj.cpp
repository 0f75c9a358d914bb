#include "Corvane.PropertyObj.h"

#include "Corvane.PropConvert.h"
#include "Corvane.PropFields.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.PropTags.Lookup.h"
#include "Shared.Util.CodePages.h"
#include "Shared.Util.LocalTime.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Corvane {

using namespace MAPI;

namespace {

// The attachment data: never read back as a stream while enumerating.
constexpr ULONG kAttachDataPropId = 0x3701;

MAPINAMEID NameOf(const Shared::TMAPINameId& AName) {
  MAPINAMEID name{};
  name.lpguid = const_cast<GUID*>(AName.lpguid);
  name.ulKind = AName.ulKind;
  if (AName.ulKind == Shared::nkString)
    name.Kind.lpwstrName = const_cast<wchar_t*>(AName.Kind.lpwstrName);
  else
    name.Kind.lID = AName.Kind.lID;
  return name;
}

MAPINAMEID NumericName(const GUID& APropSet, uint32_t AId) {
  MAPINAMEID name{};
  name.lpguid = const_cast<GUID*>(&APropSet);
  name.ulKind = MNID_ID;
  name.Kind.lID = static_cast<LONG>(AId);
  return name;
}

HRESULT GetPropList(IMAPIProp* AObject, TMAPIBuffer<SPropTagArray>& ATags) {
  HRESULT hr = AObject->GetPropList(MAPI_UNICODE, ATags.put());
  if (hr == MAPI_E_BAD_CHARWIDTH) hr = AObject->GetPropList(0, ATags.put());
  return hr;
}

std::wstring HexId(uint32_t AId) {
  wchar_t buffer[16];
  std::swprintf(buffer, std::size(buffer), L"%04X", AId);
  return buffer;
}

// A value as EnumerateProps gives it; AStored keeps date-times in UTC.
TMAPIPropInfo InfoOf(const SPropValue& AValue, bool AStored, TCodePageFacts& AFacts) {
  TMAPIPropInfo info;
  info.Tag = AValue.ulPropTag;
  info.PropType = static_cast<uint16_t>(PROP_TYPE(AValue.ulPropTag));
  info.IsNamed = PROP_ID(AValue.ulPropTag) > 0x7FFF;
  if (AStored && info.PropType == PT_SYSTIME) {
    const FILETIME& ft = AValue.Value.ft;
    if (ft.dwLowDateTime != 0 || ft.dwHighDateTime != 0) info.Value = TDateTimeValue{Shared::FileTimeToDateTime(ft)};
  } else if (AStored && info.PropType == PT_MV_SYSTIME) {
    TValueArray dates;
    for (ULONG i = 0; i < AValue.Value.MVft.cValues; ++i)
      dates.emplace_back(TDateTimeValue{Shared::FileTimeToDateTime(AValue.Value.MVft.lpft[i])});
    info.Value = std::move(dates);
  } else {
    info.Value = PropToValue(&AValue, AFacts);
  }
  return info;
}

// A value too large for GetProps, read as a stream; false when it cannot be.
bool ReadLargeValue(TCodePageFacts& AFacts, TMAPIPropInfo& AInfo, HRESULT AError) {
  ULONG tagRead = 0;
  TBytes bytes;
  if (!ReadPropStream(AFacts.GetProp(), AInfo.Tag, AError == MAPI_E_UNEXPECTED_TYPE, tagRead, bytes)) return false;
  switch (PROP_TYPE(tagRead)) {
    case PT_BINARY: AInfo.Value = std::move(bytes); break;
    case PT_STRING8:
      while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
      AInfo.Value =
          Shared::DecodeBodyBytes(PROP_ID(tagRead), bytes, AFacts.GetMessageCodePage(), AFacts.GetInternetCodePage());
      break;
    default: {
      std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      RepairUnicodeText(AFacts, tagRead, ::GetACP(), text);
      AInfo.Value = std::move(text);
      break;
    }
  }
  AInfo.Tag = tagRead;
  AInfo.PropType = static_cast<uint16_t>(PROP_TYPE(tagRead));
  return true;
}

}  // namespace

TMAPIProperty::TMAPIProperty(IMAPIProp* AObject) {
  ClearCaches();
  FMAPIObject = TComPtr<IUnknown>::Share(AObject);
  if (AObject != nullptr) GetID();
  FIsProxy = true;
}

TMAPIProperty::TMAPIProperty(IMAPIProp* AObject, TBytes AID) {
  ClearCaches();
  FMAPIObject = TComPtr<IUnknown>::Share(AObject);
  FEntryID = std::move(AID);
}

TMAPIProperty::~TMAPIProperty() {
  SetActive(false);
  ClearCaches();
  FMAPIPropFields.reset();
}

TMAPIPropFields& TMAPIProperty::GetPropFields() {
  if (!FMAPIPropFields) FMAPIPropFields = std::make_unique<TMAPIPropFields>(GetMAPIObject());
  return *FMAPIPropFields;
}

TMAPIObjType TMAPIProperty::GetMAPIObjType() {
  if (GetActive() && FObjectType == 0) FObjectType = static_cast<ULONG>(ReadPropInteger(Prop(), PR_OBJECT_TYPE));
  return static_cast<TMAPIObjType>(FObjectType);
}

void TMAPIProperty::CheckMAPIObject(bool ARaise) {
  try {
    TMAPIBase::CheckMAPIObject(ARaise);
  } catch (const EMAPIError&) {
    SetActive(true);
  }
}

void TMAPIProperty::ClearCaches() {
  FObjectType = 0;
  for (TBytes* bytes : {&FEntryID, &FParentEntryID, &FStoreEntryID, &FSignature, &FRecordKey, &FSearchKey, &FProvider})
    bytes->clear();
  FAccess = {};
  FAccessLevel = alBestAccess;
  FSupportMask = {};
  FModified = false;
  FMAPISession = nullptr;
  FIsProxy = true;
}

void TMAPIProperty::SetActive(bool AValue) {
  if (AValue) GetMAPIObject();
}

IMAPIProp* TMAPIProperty::GetMAPIObject() {
  if (FMAPIObject || FMAPISession == nullptr || FEntryID.empty()) return Prop();
  ULONG objectType = 0;
  TComPtr<IUnknown> opened;
  hr = FMAPISession->OpenEntry(static_cast<ULONG>(FEntryID.size()), reinterpret_cast<LPENTRYID>(FEntryID.data()),
                               nullptr, 0, &objectType, opened.put());
  if (SUCCEEDED(hr)) opened.QueryInterface(IID_IMAPIProp, FMAPIObject);
  return Prop();
}

TBytes TMAPIProperty::GetID() {
  if (!FEntryID.empty()) return FEntryID;
  if (FObjectType == MAPI_ATTACH) {
    const LONG number = GetAsInteger(PR_ATTACH_NUM);
    FEntryID = BufferToBytes(sizeof(number), &number);
  } else {
    FEntryID = GetAsBytes(PR_ENTRYID);
  }
  return FEntryID;
}

void TMAPIProperty::Update() {
  hr = RequireObject()->SaveChanges(KEEP_OPEN_READWRITE);
  Check(hr);
}

std::vector<TMAPIPropInfo> TMAPIProperty::EnumerateProps(bool AStored) {
  IMAPIProp* object = GetMAPIObject();
  if (object == nullptr) return {};
  TMAPIBuffer<SPropTagArray> tags;
  if (FAILED(GetPropList(object, tags)) || !tags || tags->cValues == 0) return {};
  ULONG count = 0;
  TMAPIBuffer<SPropValue> values;
  if (FAILED(object->GetProps(tags.get(), 0, &count, values.put())) || !values || count == 0) return {};
  TCodePageFacts facts(object);
  RedecodeUnicodeProps(object, values.get(), count, facts.GetRedecodeCodePage());
  std::vector<TMAPIPropInfo> result;
  result.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    const SPropValue& value = values.get()[i];
    TMAPIPropInfo info = InfoOf(value, AStored, facts);
    const ULONG type = PROP_TYPE(value.ulPropTag);
    if (type == PT_UNICODE && PROP_ID(value.ulPropTag) == Shared::HtmlBodyPropId) {
      std::wstring text = *info.Value.AsText();
      if (RepairUnicodeText(facts, value.ulPropTag, facts.GetMessageCodePage(), text)) info.Value = std::move(text);
    }
    if (type == PT_ERROR && IsTooLargeForGetProps(value.Value.err) && PROP_ID(value.ulPropTag) != kAttachDataPropId &&
        i < tags->cValues) {
      TMAPIPropInfo large = info;
      large.Tag = tags->aulPropTag[i];
      if (ReadLargeValue(facts, large, value.Value.err)) info = std::move(large);
    }
    result.push_back(std::move(info));
  }
  return result;
}

// ---- Typed access -----------------------------------------------------------------------------

std::wstring TMAPIProperty::GetAsString(ULONG APropTag) { return ReadPropString(RequireObject(), APropTag); }

void TMAPIProperty::SetAsString(ULONG APropTag, const std::wstring& AValue) {
  WritePropString(RequireObject(), APropTag, AValue);
  FModified = true;
}

bool TMAPIProperty::GetAsBoolean(ULONG APropTag) { return ReadPropBoolean(RequireObject(), APropTag); }

void TMAPIProperty::SetAsBoolean(ULONG APropTag, bool AValue) {
  WritePropBoolean(RequireObject(), APropTag, AValue);
  FModified = true;
}

LONG TMAPIProperty::GetAsInteger(ULONG APropTag) { return ReadPropInteger(RequireObject(), APropTag); }

void TMAPIProperty::SetAsInteger(ULONG APropTag, LONG AValue) {
  WritePropInteger(RequireObject(), APropTag, AValue);
  FModified = true;
}

int64_t TMAPIProperty::GetAsInt64(ULONG APropTag) { return ReadPropInt64(RequireObject(), APropTag); }

void TMAPIProperty::SetAsInt64(ULONG APropTag, int64_t AValue) {
  WritePropInt64(RequireObject(), APropTag, AValue);
  FModified = true;
}

float TMAPIProperty::GetAsSingle(ULONG APropTag) { return ReadPropSingle(RequireObject(), APropTag); }

void TMAPIProperty::SetAsSingle(ULONG APropTag, float AValue) {
  WritePropSingle(RequireObject(), APropTag, AValue);
  FModified = true;
}

double TMAPIProperty::GetAsDouble(ULONG APropTag) { return ReadPropDouble(RequireObject(), APropTag); }

void TMAPIProperty::SetAsDouble(ULONG APropTag, double AValue) {
  WritePropDouble(RequireObject(), APropTag, AValue);
  FModified = true;
}

TCurrency TMAPIProperty::GetAsCurrency(ULONG APropTag) { return ReadPropCurrency(RequireObject(), APropTag); }

void TMAPIProperty::SetAsCurrency(ULONG APropTag, TCurrency AValue) {
  WritePropCurrency(RequireObject(), APropTag, AValue);
  FModified = true;
}

TDateTime TMAPIProperty::GetAsDateTime(ULONG APropTag) { return ReadPropDateTime(RequireObject(), APropTag); }

void TMAPIProperty::SetAsDateTime(ULONG APropTag, TDateTime AValue) {
  WritePropDateTime(RequireObject(), APropTag, AValue);
  FModified = true;
}

GUID TMAPIProperty::GetAsGUID(ULONG APropTag) { return ReadPropGUID(RequireObject(), APropTag); }

void TMAPIProperty::SetAsGUID(ULONG APropTag, const GUID& AValue) {
  WritePropGUID(RequireObject(), APropTag, AValue);
  FModified = true;
}

TBytes TMAPIProperty::GetAsBytes(ULONG APropTag) { return ReadPropBytes(RequireObject(), APropTag); }

void TMAPIProperty::SetAsBytes(ULONG APropTag, const TBytes& AValue) {
  WritePropBytes(RequireObject(), APropTag, AValue);
  FModified = true;
}

std::vector<LONG> TMAPIProperty::GetPropMVLong(ULONG APropTag) {
  std::vector<LONG> values;
  ReadPropMVInteger(RequireObject(), APropTag, values);
  return values;
}

void TMAPIProperty::SetPropMVLong(ULONG APropTag, const std::vector<LONG>& AValues) {
  WritePropMVInteger(RequireObject(), APropTag, AValues);
  FModified = true;
}

std::vector<TBytes> TMAPIProperty::GetPropMVBinaryAsBytes(ULONG APropTag) {
  return ReadPropMVBytes(RequireObject(), APropTag);
}

void TMAPIProperty::SetPropMVBinaryAsBytes(ULONG APropTag, const std::vector<TBytes>& AValues) {
  WritePropMVBytes(RequireObject(), APropTag, AValues);
  FModified = true;
}

std::vector<std::wstring> TMAPIProperty::GetPropMVString(ULONG APropTag) {
  std::vector<std::wstring> strings;
  ReadPropMVStrings(RequireObject(), APropTag, strings);
  return strings;
}

void TMAPIProperty::SetPropMVString(ULONG APropTag, const std::vector<std::wstring>* AStrings) {
  if (AStrings == nullptr) return;
  if (AStrings->empty()) return DeleteProperty(APropTag);
  WritePropMVStrings(RequireObject(), APropTag, *AStrings);
  FModified = true;
}

TValue TMAPIProperty::GetAsValue(ULONG APropTag) {
  IMAPIProp* object = RequireObject();
  hr = 0;
  TMAPIBuffer<SPropTagArray> tags;
  hr = BuildPropTagArray({APropTag}, tags.put());
  ULONG count = 0;
  TMAPIBuffer<SPropValue> values;
  if (SUCCEEDED(hr)) hr = object->GetProps(tags.get(), 0, &count, values.put());
  TValue result;
  if (hr == MAPI_W_ERRORS_RETURNED) {
    const bool notFound =
        values && count != 0 && PROP_TYPE(values->ulPropTag) == PT_ERROR && values->Value.err == MAPI_E_NOT_FOUND;
    hr = notFound ? MAPI_E_NOT_FOUND : E_FAIL;
  } else if (SUCCEEDED(hr) && values && count != 0) {
    result = PropToValue(values.get(), object);
  }
  if (hr != MAPI_E_NOT_FOUND) Check(hr);
  return result;
}

TDateTime TMAPIProperty::GetSysTime(ULONG APropTag, bool AUseTimeKind) {
  return ReadPropSysTime(RequireObject(), APropTag, AUseTimeKind);
}

void TMAPIProperty::SetSysTime(ULONG APropTag, TDateTime AValue, bool AUseTimeKind) {
  WritePropSysTime(RequireObject(), APropTag, AValue, AUseTimeKind);
  FModified = true;
}

std::wstring TMAPIProperty::GetDisplayName() { return GetAsString(PR_DISPLAY_NAME_W); }

void TMAPIProperty::SetDisplayName(const std::wstring& AValue) { SetAsString(PR_DISPLAY_NAME_W, AValue); }

TDateTime TMAPIProperty::GetCreationTime() { return GetSysTime(PR_CREATION_TIME, true); }

TDateTime TMAPIProperty::GetLastModificationTime() { return GetSysTime(PR_LAST_MODIFICATION_TIME, true); }

TAccessControlSet AccessControlsOf(ULONG AAccessBits) {
  constexpr std::pair<ULONG, TAccessControl> kRights[] = {
      {MAPI_ACCESS_MODIFY, acWrite},
      {MAPI_ACCESS_READ, acRead},
      {MAPI_ACCESS_DELETE, acDelete},
      {MAPI_ACCESS_CREATE_HIERARCHY, acHierarchy},
      {MAPI_ACCESS_CREATE_CONTENTS, acContent},
      {MAPI_ACCESS_CREATE_ASSOCIATED, acAssociated},
  };
  TAccessControlSet result;
  for (const auto& [bit, right] : kRights)
    if (AAccessBits & bit) result.Include(right);
  return result;
}

TAccessControlSet TMAPIProperty::GetAccess() {
  if (FAccess.IsEmpty()) FAccess = AccessControlsOf(static_cast<ULONG>(GetAsInteger(PR_ACCESS)));
  return FAccess;
}

TAccessLevel TMAPIProperty::GetAccessLevel() {
  if (FAccessLevel == alBestAccess) FAccessLevel = GetAsInteger(PR_ACCESS_LEVEL) != 0 ? alReadWrite : alReadOnly;
  return FAccessLevel;
}

TStoreSupportsSet TMAPIProperty::GetSupportMask() {
  if (!FSupportMask.IsEmpty()) return FSupportMask;
  const ULONG bits = static_cast<ULONG>(GetAsInteger(PR_STORE_SUPPORT_MASK));
  constexpr std::pair<ULONG, TStoreSupports> kSupports[] = {
      {STORE_ENTRYID_UNIQUE, ssEntryIDUnique},
      {STORE_READONLY, ssReadOnly},
      {STORE_SEARCH_OK, ssSearchOK},
      {STORE_MODIFY_OK, ssModifyOK},
      {STORE_CREATE_OK, ssCreateOK},
      {STORE_ATTACH_OK, ssAttachOK},
      {STORE_OLE_OK, ssOleOK},
      {STORE_SUBMIT_OK, ssSubmitOK},
      {STORE_NOTIFY_OK, ssNotifyOK},
      {STORE_MV_PROPS_OK, ssMVPropsOK},
      {STORE_CATEGORIZE_OK, ssCategorizeOK},
      {STORE_RTF_OK, ssRtfOK},
      {STORE_RESTRICTION_OK, ssRestrictionOK},
      {STORE_SORT_OK, ssSortOK},
      {STORE_PUBLIC_FOLDERS, ssPublicFolders},
      {STORE_UNCOMPRESSED_RTF, ssUncompressedRtf},
      {STORE_HTML_OK, ssHtmlOK},
      {STORE_ANSI_OK, ssAnsiOK},
      {STORE_UNICODE_OK, ssUnicodeOK},
      {STORE_LOCALSTORE, ssLocalStore},
      {STORE_ITEMPROC, ssItemProc},
      {STORE_PUSHER_OK, ssPusherOK},
      {STORE_HAS_SEARCHES, ssHasSearches},
  };
  for (const auto& [bit, support] : kSupports)
    if (bits & bit) FSupportMask.Include(support);
  return FSupportMask;
}

// ---- Property sets ----------------------------------------------------------------------------

std::vector<ULONG> TMAPIProperty::AllPropertyTags() {
  IMAPIProp* object = RequireObject();
  TMAPIBuffer<SPropTagArray> tags;
  hr = GetPropList(object, tags);
  Check(hr);
  return TagArrayToCardinals(tags.get());
}

std::vector<ULONG> TMAPIProperty::GetPropertyTags() {
  std::vector<ULONG> tags = AllPropertyTags();
  std::erase_if(tags, [](ULONG ATag) {
    const ULONG type = PROP_TYPE(ATag);
    return type == PT_OBJECT || type == PT_ERROR || type == PT_NULL;
  });
  return tags;
}

bool TMAPIProperty::IsPropExists(ULONG APropTag) {
  IMAPIProp* object = GetMAPIObject();
  return object != nullptr && FPropExists(object, APropTag) != FALSE;
}

bool TMAPIProperty::IsPropExists(const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag) {
  APropTag = 0;
  IMAPIProp* object = GetMAPIObject();
  return object != nullptr && NamedPropExists(object, ANameID, APropSetID, APropTag, hr);
}

MAPINAMEID NameOfValue(const TValue& ANameID, const GUID& APropSetID) {
  MAPINAMEID name{};
  name.lpguid = const_cast<GUID*>(&APropSetID);
  if (const std::wstring* text = ANameID.AsText()) {
    name.ulKind = MNID_STRING;
    name.Kind.lpwstrName = const_cast<wchar_t*>(text->c_str());
  } else {
    name.ulKind = MNID_ID;
    name.Kind.lID = static_cast<LONG>(ANameID.AsOrdinal().value_or(0));
  }
  return name;
}

bool NamedPropExists(IMAPIProp* AObject, const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag, HRESULT& AHr) {
  APropTag = 0;
  MAPINAMEID name = NameOfValue(ANameID, APropSetID);
  MAPINAMEID* names[] = {&name};
  TMAPIBuffer<SPropTagArray> ids;
  AHr = AObject->GetIDsFromNames(1, names, 0, ids.put());
  if (AHr != S_OK || !ids || ids->cValues != 1) return false;
  TMAPIBuffer<SPropTagArray> tags;
  if (FAILED(BuildPropTagArray({ids->aulPropTag[0]}, tags.put()))) return true;
  ULONG count = 0;
  TMAPIBuffer<SPropValue> values;
  AHr = AObject->GetProps(tags.get(), MAPI_UNICODE, &count, values.put());
  if (AHr == S_OK && values && count == 1) APropTag = values->ulPropTag;
  return true;
}

void TMAPIProperty::DeleteProperty(ULONG APropTag) {
  IMAPIProp* object = RequireObject();
  TMAPIBuffer<SPropTagArray> tags;
  hr = BuildPropTagArray({APropTag}, tags.put());
  TMAPIBuffer<SPropProblemArray> problems;
  if (SUCCEEDED(hr)) hr = object->DeleteProps(tags.get(), problems.put());
  Check(hr);
  if (hr == S_OK && problems && problems->cProblem != 0) {
    const SCODE scode = problems->aProblem[0].scode;
    if (scode != S_OK && scode != MAPI_E_NOT_FOUND) RaiseLastResult(scode);
  }
  FModified = true;
}

// ---- Named properties -------------------------------------------------------------------------

bool TMAPIProperty::ResolveName(const MAPINAMEID& AName, ULONG APropType, bool ACreate, ULONG& ATag) {
  ATag = 0;
  IMAPIProp* object = GetMAPIObject();
  if (object == nullptr) return false;
  MAPINAMEID name = AName;
  MAPINAMEID* names[] = {&name};
  TMAPIBuffer<SPropTagArray> tags;
  hr = object->GetIDsFromNames(1, names, ACreate ? MAPI_CREATE : 0, tags.put());
  if (hr != S_OK || !tags || tags->cValues != 1 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) return false;
  ATag = CHANGE_PROP_TYPE(tags->aulPropTag[0], APropType);
  return true;
}

bool TMAPIProperty::TryNamedTag(Shared::TKnownPropList AList, uint32_t AOrdinal, ULONG& ATag, bool ACreate) {
  ATag = 0;
  SetActive(true);
  const Shared::TNamedPropInfo* entry = Shared::KnownNamedProp(AList, AOrdinal);
  return entry != nullptr && ResolveName(NameOf(entry->NameId), entry->PropType, ACreate, ATag);
}

ULONG TMAPIProperty::NamedTag(Shared::TKnownPropList AList, uint32_t AOrdinal) {
  const Shared::TNamedPropInfo* entry = Shared::KnownNamedProp(AList, AOrdinal);
  if (entry == nullptr) throw EMAPIError::CreateMsg(L"unknown named property", MAPI_E_NOT_FOUND);
  ULONG tag = 0;
  if (!TryNamedTag(AList, AOrdinal, tag, true))
    throw EMAPIError::CreateMsg(std::wstring(L"cannot create the named property ") + entry->Canonical,
                                MAPI_E_NOT_FOUND);
  return tag;
}

bool TMAPIProperty::TryNamedTagById(const GUID& APropSet, uint32_t AId, ULONG APropType, ULONG& ATag) {
  return ResolveName(NumericName(APropSet, AId), APropType, false, ATag);
}

ULONG TMAPIProperty::NamedTagById(const GUID& APropSet, uint32_t AId, ULONG APropType) {
  ULONG tag = 0;
  if (!ResolveName(NumericName(APropSet, AId), APropType, true, tag))
    throw EMAPIError::CreateMsg(L"cannot create the named property $" + HexId(AId), MAPI_E_NOT_FOUND);
  return tag;
}

bool TMAPIProperty::GetNamedList(const std::vector<Shared::TMAPINamedPropOrd>& ANamedProps, bool ACreate,
                                 std::vector<ULONG>& APropTags) {
  APropTags.clear();
  IMAPIProp* object = GetMAPIObject();
  if (ANamedProps.empty() || object == nullptr) return false;
  const std::span<const Shared::TNamedPropInfo> catalog = Shared::NamedPropCatalog();
  std::vector<const Shared::TNamedPropInfo*> entries;
  std::vector<MAPINAMEID> names;
  for (const Shared::TMAPINamedPropOrd ordinal : ANamedProps) {
    if (ordinal >= catalog.size() || catalog[ordinal].Ordinal != ordinal) return false;
    entries.push_back(&catalog[ordinal]);
    names.push_back(NameOf(catalog[ordinal].NameId));
  }
  std::vector<MAPINAMEID*> pointers;
  for (MAPINAMEID& name : names) pointers.push_back(&name);
  TMAPIBuffer<SPropTagArray> tags;
  hr = object->GetIDsFromNames(static_cast<ULONG>(pointers.size()), pointers.data(), ACreate ? MAPI_CREATE : 0,
                               tags.put());
  if (hr != S_OK || !tags || tags->cValues != entries.size()) return false;
  for (ULONG i = 0; i < tags->cValues; ++i)
    if (PROP_TYPE(tags->aulPropTag[i]) == PT_ERROR) return false;
  for (ULONG i = 0; i < tags->cValues; ++i)
    APropTags.push_back(CHANGE_PROP_TYPE(tags->aulPropTag[i], entries[i]->PropType));
  return true;
}

// ---- Helpers ----------------------------------------------------------------------------------

EMAPIError TMAPIProperty::ErrorFor(HRESULT ACode) { return EMAPIError::CreateMAPI(Prop(), ACode); }

IMAPIProp* TMAPIProperty::RequireObject() {
  SetActive(true);
  TMAPIBase::CheckMAPIObject(true);
  return Prop();
}

}  // namespace Corvane
