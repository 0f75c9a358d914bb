#include "Corvane.PropTime.h"

#include "Corvane.Common.Holders.h"
#include "MAPIMacros.h"
#include "Shared.Util.LocalTime.h"

namespace Corvane {

using namespace MAPI;

namespace {

std::optional<Shared::TNamedPropId> NameOfTag(IMAPIProp* AObject, ULONG ATag) {
  TMAPIBuffer<SPropTagArray> tags;
  if (FAILED(BuildPropTagArray({ATag}, tags.put()))) return std::nullopt;
  SPropTagArray* asked = tags.get();
  ULONG count = 0;
  TMAPIBuffer<MAPINAMEID*> names;
  const HRESULT hr = AObject->GetNamesFromIDs(&asked, nullptr, 0, &count, names.put());
  // A provider may hand back a tag array of its own; it is ours to free then.
  TMAPIBuffer<SPropTagArray> answered(asked != tags.get() ? asked : nullptr);
  if (FAILED(hr) || count != 1 || !names || names.get()[0] == nullptr) return std::nullopt;
  const MAPINAMEID& name = *names.get()[0];
  if (name.lpguid == nullptr) return std::nullopt;
  if (name.ulKind == MNID_STRING) {
    if (name.Kind.lpwstrName == nullptr) return std::nullopt;
    return Shared::TNamedPropId{*name.lpguid, false, 0, name.Kind.lpwstrName};
  }
  if (name.ulKind == MNID_ID) return Shared::TNamedPropId{*name.lpguid, true, static_cast<uint32_t>(name.Kind.lID), {}};
  return std::nullopt;
}

}  // namespace

Shared::TPropTimeKind PropTimeKind(IMAPIProp* AObject, ULONG ATag) {
  if (AObject == nullptr) return Shared::PropTimeKind(nullptr, ATag);
  return Shared::PropTimeKind([AObject](uint32_t ATagToName) { return NameOfTag(AObject, ATagToName); }, ATag);
}

TDateTime ReadSysTime(IMAPIProp* AObject, ULONG ATag, const FILETIME& AFileTime) {
  return Shared::StoredToUser(PropTimeKind(AObject, ATag), Shared::FileTimeToDateTime(AFileTime));
}

FILETIME SysTimeToWrite(IMAPIProp* AObject, ULONG ATag, TDateTime AValue) {
  return Shared::DateTimeToFileTime(Shared::UserToStored(PropTimeKind(AObject, ATag), AValue));
}

}  // namespace Corvane
