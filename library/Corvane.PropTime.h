// Date-time properties: the time kind of a tag on an object, and FILETIME values read and
// written by that kind.
#pragma once

#include "Corvane.Value.h"
#include "ExtendedMAPI.h"
#include "Shared.PropTags.TimeKinds.h"

namespace Corvane {

// Tagged ids from the time-kind map; named ids through the name AObject gives them
// (GetNamesFromIDs). A null object, or a name the object cannot give, counts as ptkUtc.
Shared::TPropTimeKind PropTimeKind(MAPI::IMAPIProp* AObject, ULONG ATag);

// A stored FILETIME as the caller sees it: StoredToUser by the tag's time kind.
TDateTime ReadSysTime(MAPI::IMAPIProp* AObject, ULONG ATag, const FILETIME& AFileTime);
// The FILETIME to store for a value the caller gives: UserToStored by the tag's time kind.
FILETIME SysTimeToWrite(MAPI::IMAPIProp* AObject, ULONG ATag, TDateTime AValue);

}  // namespace Corvane
