#include "session/AddressIds.h"

#include "core/Text.h"

#include <cstring>

namespace mapisim {
namespace {

constexpr ULONG kOneOffHeader = 4 + 16 + 2 + 2;  // flags, UID, version, one-off flags

USHORT Word(const BYTE* at) { return static_cast<USHORT>(at[0] | (at[1] << 8)); }

// One terminated string from `at`; false when no terminator lies before `end`.
bool ReadString(const BYTE* id, ULONG end, ULONG& at, bool unicode, std::wstring& out) {
  if (unicode) {
    out.clear();
    for (; at + 1 < end; at += 2) {
      const wchar_t c = static_cast<wchar_t>(Word(id + at));
      if (c == 0) {
        at += 2;
        return true;
      }
      out.push_back(c);
    }
    return false;
  }
  const char* start = reinterpret_cast<const char*>(id + at);
  const size_t length = strnlen(start, end - at);
  if (at + length >= end) return false;
  out = FromCodePage(std::string_view(start, length), CP_ACP);
  at += static_cast<ULONG>(length) + 1;
  return true;
}

void AppendWide(std::vector<BYTE>& out, const std::wstring& text) {
  for (const wchar_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// Upper case as Windows maps it, so that keys match those MAPI clients build.
std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

bool HasOneOffUid(const BYTE* id, ULONG cb) {
  return id && cb >= 4 + sizeof kOneOffUid && std::memcmp(id + 4, kOneOffUid, sizeof kOneOffUid) == 0;
}

bool ParseOneOffEntryId(const BYTE* id, ULONG cb, OneOffFields& out) {
  if (!HasOneOffUid(id, cb) || cb < kOneOffHeader || Word(id + 20) != 0) return false;
  OneOffFields parsed;
  parsed.unicode = (Word(id + 22) & MAPI_ONE_OFF_UNICODE) != 0;
  ULONG at = kOneOffHeader;
  if (!ReadString(id, cb, at, parsed.unicode, parsed.displayName) ||
      !ReadString(id, cb, at, parsed.unicode, parsed.addressType) ||
      !ReadString(id, cb, at, parsed.unicode, parsed.address) || at != cb)
    return false;
  out = std::move(parsed);
  return true;
}

std::vector<BYTE> OneOffEntryId(const OneOffFields& address) {
  std::vector<BYTE> id(kOneOffHeader, 0);
  std::memcpy(id.data() + 4, kOneOffUid, sizeof kOneOffUid);
  constexpr USHORT kFlags = MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO;
  id[22] = static_cast<BYTE>(kFlags & 0xFF);
  id[23] = static_cast<BYTE>(kFlags >> 8);
  AppendWide(id, address.displayName);
  AppendWide(id, address.addressType);
  AppendWide(id, address.address);
  return id;
}

std::vector<BYTE> AddressSearchKey(const std::wstring& addressType, const std::wstring& address) {
  const std::string key = ToCodePage(Upper(addressType) + L":" + Upper(address), CP_ACP);
  std::vector<BYTE> bytes(key.begin(), key.end());
  bytes.push_back(0);
  return bytes;
}

}  // namespace mapisim
