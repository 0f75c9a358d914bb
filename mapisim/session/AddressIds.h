// The address forms a recipient or an address-book entry carries: one-off entry ids (MS-OXCDATA
// 2.2.5.1) and MAPI search keys.
#pragma once

#include "core/SimMAPI.h"

#include <string>
#include <vector>

namespace mapisim {

struct OneOffFields {
  std::wstring displayName;
  std::wstring addressType;
  std::wstring address;
  bool unicode = false;  // MAPI_ONE_OFF_UNICODE: the strings are UTF-16, else 8-bit (CP_ACP)
};

// The one-off entry id's provider UID (MAPI_ONE_OFF_UID).
inline constexpr BYTE kOneOffUid[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                        0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};

// Whether `id` carries the one-off provider UID (well formed or not).
bool HasOneOffUid(const BYTE* id, ULONG cb);
// A well-formed one-off entry id: the UID, version 0, and exactly three terminated strings in the
// width the flags say. False for anything else.
bool ParseOneOffEntryId(const BYTE* id, ULONG cb, OneOffFields& out);
// The one-off entry id of an address, Unicode, without rich information.
std::vector<BYTE> OneOffEntryId(const OneOffFields& address);
// PR_SEARCH_KEY as MAPI builds it: "TYPE:ADDRESS" in upper case, 8-bit (CP_ACP), with its zero.
std::vector<BYTE> AddressSearchKey(const std::wstring& addressType, const std::wstring& address);

}  // namespace mapisim
