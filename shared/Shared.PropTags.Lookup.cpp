#include "Shared.PropTags.Lookup.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <string_view>

namespace Shared {

namespace {

bool StartsWithNoCase(const wchar_t* AText, std::wstring_view APrefix) {
  const size_t length = wcsnlen(AText, APrefix.size());
  return length == APrefix.size() && CompareStringOrdinal(AText, static_cast<int>(length), APrefix.data(),
                                                          static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool IsNamedCanonical(const wchar_t* ACanonical) {
  return StartsWithNoCase(ACanonical, L"PidLid") || StartsWithNoCase(ACanonical, L"PidName");
}

bool NameMatches(const TMAPINameId& AName, uint32_t AKind, uint32_t AId, const wchar_t* AText) {
  if (AName.ulKind != AKind) return false;
  if (AKind == nkId) return static_cast<uint32_t>(AName.Kind.lID) == AId;
  return AText != nullptr && std::wcscmp(AName.Kind.lpwstrName, AText) == 0;
}

constexpr TPropSetIndex kListSets[] = {psiCommon,      psiPublicStrings, psiTask, psiAddress,
                                       psiAppointment, psiMeeting,       psiNote, psiLog};

}  // namespace

std::wstring PropTagName(uint32_t ATag) {
  const uint32_t id = ATag >> 16;
  if (id < 0x8000) {
    for (const TPropTagInfo& entry : PropTagCatalog())
      if (entry.Id == id && !IsNamedCanonical(entry.Canonical))
        return *entry.Canonical ? entry.Canonical : entry.DisplayName;
  }
  wchar_t text[16];
  std::swprintf(text, std::size(text), L"0x%.8X", ATag);
  return text;
}

std::wstring NamedPropName(const GUID& APropSet, uint32_t AKind, uint32_t AId, const wchar_t* AName) {
  for (const TNamedPropInfo& entry : NamedPropCatalog())
    if (*entry.NameId.lpguid == APropSet && NameMatches(entry.NameId, AKind, AId, AName)) return entry.Canonical;
  return L"Unknown";
}

std::span<const TNamedPropInfo> KnownNamedProps(TKnownPropList AList) {
  for (const TNamedPropGroup& group : NamedPropGroups())
    if (group.PropSet == kListSets[AList]) return NamedPropCatalog().subspan(group.First, group.Count);
  return {};
}

const TNamedPropInfo* KnownNamedProp(TKnownPropList AList, uint32_t AOrdinal) {
  const std::span<const TNamedPropInfo> list = KnownNamedProps(AList);
  return AOrdinal < list.size() ? &list[AOrdinal] : nullptr;
}

}  // namespace Shared
