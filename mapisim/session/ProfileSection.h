// Profile sections (IProfSect): the instance section (the profile's name), the global section, and
// each service's sections, built from the profile's fixture when a session opens them.
#pragma once

#include "session/Fixtures.h"
#include "props/PropBag.h"
#include "core/SimMAPI.h"

#include <vector>

namespace mapisim {

// Tags the toolchain's headers lack (Exchange's edkmdb.h / emsabtag.h, the personal-folders provider).
inline constexpr ULONG kTagProfileConfigFlags = PROP_TAG(PT_LONG, 0x6601);
inline constexpr ULONG kTagProfileHomeServer = PROP_TAG(PT_STRING8, 0x6602);
inline constexpr ULONG kTagProfileUser = PROP_TAG(PT_STRING8, 0x6603);
inline constexpr ULONG kTagProfileOfflineStorePath = PROP_TAG(PT_UNICODE, 0x6610);
inline constexpr ULONG kTagProfileHomeServerDN = PROP_TAG(PT_STRING8, 0x6612);
inline constexpr ULONG kTagProfileUserSmtp = PROP_TAG(PT_UNICODE, 0x6641);
inline constexpr ULONG kTagEmsmdbSectionUid = PROP_TAG(PT_BINARY, 0x3D15);
inline constexpr ULONG kTagPstPath = PROP_TAG(PT_UNICODE, 0x6700);

// MUID_PROFILE_INSTANCE {00020385-0000-0000-C000-000000000046}
inline constexpr MAPIUID kProfileInstanceUid = {
    {0x85, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// pbGlobalProfileSectionGuid {C8B0DB13-05AA-1A10-9BB0-00AA002FC45A}
inline constexpr MAPIUID kGlobalProfileSectionUid = {
    {0x13, 0xDB, 0xB0, 0xC8, 0xAA, 0x05, 0x10, 0x1A, 0x9B, 0xB0, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};
// IID_IProfSect {00020304-0000-0000-C000-000000000046}
inline constexpr IID kIID_IProfSect = {0x00020304, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The values of the section `uid` of a profile whose stores are `stores`; false when the profile
// has no such section.
bool ProfileSectionValues(const Profile& profile, const std::vector<StoreConfig>& stores, const MAPIUID& uid,
                          PropBag& values);

// A new IProfSect over `values`. Opened without MAPI_MODIFY it refuses writes; with it, changes last
// as long as the object (the simulator keeps profiles' configuration in its fixtures).
HRESULT CreateProfileSection(PropBag values, bool writable, IProfSect** section);

}  // namespace mapisim
