// Code pages of 8-bit text: which pages are usable, one cached encoding per page, and the
// conversions between 8-bit text and UTF-16 that MAPI's 8-bit properties and bodies need.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

using TBytes = std::vector<uint8_t>;

// The text encoding of one code page.
class TTextEncoding {
 public:
  explicit TTextEncoding(uint32_t ACodePage) : FCodePage(ACodePage) {}
  TTextEncoding(const TTextEncoding&) = delete;
  TTextEncoding& operator=(const TTextEncoding&) = delete;

  uint32_t GetCodePage() const { return FCodePage; }
  // Lenient: bytes the page does not define become its replacement characters. Raises
  // std::system_error when the system cannot convert at all.
  std::wstring GetString(const TBytes& ABytes) const;
  std::wstring GetString(std::string_view ABytes) const;
  // Characters the page cannot hold become its best fit or its default character.
  TBytes GetBytes(const std::wstring& AText) const;
  // The same into a buffer of AText's ByteCount bytes (no terminating zero).
  size_t ByteCount(const std::wstring& AText) const;
  void Encode(const std::wstring& AText, char* ABuffer, size_t ACount) const;

 private:
  uint32_t FCodePage;
};

// The page itself when it is above 0, not UTF-16 (1200, 1201) and installed; otherwise GetACP().
uint32_t NormalizeCodePage(uint32_t ACodePage);

// The encoding of a page: the ANSI encoding for GetACP() and for pages the system cannot
// encode with; otherwise one encoding per page, made on first use and kept for the process.
const TTextEncoding& EncodingOf(uint32_t ACodePage);

// Conversion through EncodingOf; empty gives empty.
// UTF-8 of a text, for std::exception::what and the console; never raises (a lone surrogate
// becomes U+FFFD).
std::string WideToUtf8(const std::wstring& AText);

std::wstring BytesToText(const TBytes& ABytes, uint32_t ACodePage);
std::wstring BytesToText(std::string_view ABytes, uint32_t ACodePage);
TBytes TextToBytes(const std::wstring& AText, uint32_t ACodePage);

// The MultiByteToWideChar flags AnsiToWide uses for a page: 0 for the pages that accept no other
// (42, 50220-50229, 54936, 57002-57011, 65000, 65001), MB_PRECOMPOSED for the rest.
DWORD MultiByteFlagsOf(uint32_t ACodePage);

// NUL-terminated 8-bit text in a code page (0: the ANSI page) as UTF-16, without trailing NULs.
// Null, empty or unconvertible text gives the empty string.
std::wstring AnsiToWide(const char* AText, uint32_t ACodePage);

// The page a body property is decoded with: for the HTML body (0x1013) the internet code page when
// it is usable, otherwise the normalized message code page.
constexpr uint32_t HtmlBodyPropId = 0x1013;
uint32_t BodyCodePage(uint32_t APropId, uint32_t AMessageCodePage, uint32_t AInternetCodePage);

// The bytes decoded only when they are all valid in the page; nullopt otherwise. Pages that refuse
// the strict flag decode leniently.
std::optional<std::wstring> DecodeStrict(const TBytes& ABytes, uint32_t ACodePage);

// A body's 8-bit bytes as text: strictly in BodyCodePage when that differs from the message code
// page, else (or when that fails) in the message code page.
std::wstring DecodeBodyBytes(uint32_t APropId, const TBytes& ABytes, uint32_t AMessageCodePage,
                             uint32_t AInternetCodePage);

// An HTML body as bytes in BodyCodePage(0x1013, ...), or in UTF-8 when that page cannot hold the
// text. ACodePageUsed: the page of the bytes; 0 for empty text.
TBytes EncodeBodyText(const std::wstring& AText, uint32_t AMessageCodePage, uint32_t AInternetCodePage,
                      uint32_t& ACodePageUsed);

}  // namespace Shared
