#include "Shared.Util.CodePages.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace Shared {

namespace {

constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;

int IntLength(size_t ALength) {
  if (ALength > static_cast<size_t>(INT_MAX)) throw std::length_error("text too long to convert");
  return static_cast<int>(ALength);
}

[[noreturn]] void RaiseLastError() {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
}

// Above 0, not UTF-16 (MultiByteToWideChar cannot read it) and installed.
bool IsUsableCodePage(uint32_t ACodePage) {
  return ACodePage > 0 && ACodePage != CP_UTF16LE && ACodePage != CP_UTF16BE && ::IsValidCodePage(ACodePage);
}

const TTextEncoding& AnsiEncoding() {
  static const TTextEncoding ansi(::GetACP());
  return ansi;
}

// One encoding per code page, made under the lock on first use and kept until the process ends.
class TEncodingCache {
 public:
  const TTextEncoding& Get(uint32_t ACodePage) {
    const std::lock_guard<std::mutex> guard(FLock);
    const auto found = FItems.find(ACodePage);
    if (found != FItems.end()) return *found->second;
    if (!IsUsableCodePage(ACodePage)) return AnsiEncoding();
    return *FItems.emplace(ACodePage, std::make_unique<TTextEncoding>(ACodePage)).first->second;
  }

 private:
  std::mutex FLock;
  std::map<uint32_t, std::unique_ptr<TTextEncoding>> FItems;
};

TEncodingCache& EncodingCache() {
  static TEncodingCache cache;
  return cache;
}

}  // namespace

std::wstring TTextEncoding::GetString(const TBytes& ABytes) const {
  return GetString(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()));
}

std::wstring TTextEncoding::GetString(std::string_view ABytes) const {
  if (ABytes.empty()) return {};
  const auto source = ABytes.data();
  const int length = IntLength(ABytes.size());
  // No code page gives more UTF-16 units than it reads bytes, so one call with that room does.
  std::wstring text(ABytes.size(), L'\0');
  const int written = ::MultiByteToWideChar(FCodePage, 0, source, length, text.data(), length);
  if (written <= 0) RaiseLastError();
  text.resize(static_cast<size_t>(written));
  return text;
}

TBytes TTextEncoding::GetBytes(const std::wstring& AText) const {
  TBytes bytes(ByteCount(AText));
  Encode(AText, reinterpret_cast<char*>(bytes.data()), bytes.size());
  return bytes;
}

size_t TTextEncoding::ByteCount(const std::wstring& AText) const {
  if (AText.empty()) return 0;
  const int needed =
      ::WideCharToMultiByte(FCodePage, 0, AText.data(), IntLength(AText.size()), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) RaiseLastError();
  return static_cast<size_t>(needed);
}

void TTextEncoding::Encode(const std::wstring& AText, char* ABuffer, size_t ACount) const {
  if (AText.empty()) return;
  const int count = IntLength(ACount);
  if (::WideCharToMultiByte(FCodePage, 0, AText.data(), IntLength(AText.size()), ABuffer, count, nullptr, nullptr) !=
      count)
    RaiseLastError();
}

uint32_t NormalizeCodePage(uint32_t ACodePage) { return IsUsableCodePage(ACodePage) ? ACodePage : ::GetACP(); }

const TTextEncoding& EncodingOf(uint32_t ACodePage) {
  if (ACodePage == ::GetACP()) return AnsiEncoding();
  return EncodingCache().Get(ACodePage);
}

std::string WideToUtf8(const std::wstring& AText) {
  if (AText.empty() || AText.size() > static_cast<size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(AText.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring BytesToText(std::string_view ABytes, uint32_t ACodePage) {
  if (ABytes.empty()) return {};
  return EncodingOf(ACodePage).GetString(ABytes);
}

std::wstring BytesToText(const TBytes& ABytes, uint32_t ACodePage) {
  return BytesToText(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()), ACodePage);
}

TBytes TextToBytes(const std::wstring& AText, uint32_t ACodePage) {
  if (AText.empty()) return {};
  return EncodingOf(ACodePage).GetBytes(AText);
}

DWORD MultiByteFlagsOf(uint32_t ACodePage) {
  switch (ACodePage) {
    case 42:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 54936:
    case 65000:
    case 65001: return 0;
    default: return ACodePage >= 57002 && ACodePage <= 57011 ? 0 : MB_PRECOMPOSED;
  }
}

std::wstring AnsiToWide(const char* AText, uint32_t ACodePage) {
  if (AText == nullptr || *AText == '\0') return {};
  const DWORD flags = MultiByteFlagsOf(ACodePage);
  const int needed = ::MultiByteToWideChar(ACodePage, flags, AText, -1, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring text(static_cast<size_t>(needed), L'\0');
  if (::MultiByteToWideChar(ACodePage, flags, AText, -1, text.data(), needed) <= 0) return {};
  const size_t end = text.find_last_not_of(L'\0');
  text.resize(end == std::wstring::npos ? 0 : end + 1);
  return text;
}

uint32_t BodyCodePage(uint32_t APropId, uint32_t AMessageCodePage, uint32_t AInternetCodePage) {
  if (APropId == HtmlBodyPropId && IsUsableCodePage(AInternetCodePage)) return AInternetCodePage;
  return NormalizeCodePage(AMessageCodePage);
}

std::optional<std::wstring> DecodeStrict(const TBytes& ABytes, uint32_t ACodePage) {
  if (ABytes.empty()) return std::wstring();
  const auto source = reinterpret_cast<const char*>(ABytes.data());
  const int length = IntLength(ABytes.size());
  const int needed = ::MultiByteToWideChar(ACodePage, MB_ERR_INVALID_CHARS, source, length, nullptr, 0);
  if (needed > 0) {
    std::wstring text(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(ACodePage, MB_ERR_INVALID_CHARS, source, length, text.data(), needed) == needed)
      return text;
    return std::nullopt;
  }
  if (::GetLastError() != ERROR_INVALID_FLAGS) return std::nullopt;
  // UTF-7 and the other pages that refuse the flag.
  try {
    return BytesToText(ABytes, ACodePage);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::wstring DecodeBodyBytes(uint32_t APropId, const TBytes& ABytes, uint32_t AMessageCodePage,
                             uint32_t AInternetCodePage) {
  if (ABytes.empty()) return {};
  const uint32_t effective = BodyCodePage(APropId, AMessageCodePage, AInternetCodePage);
  const uint32_t message = NormalizeCodePage(AMessageCodePage);
  if (effective != message) {
    if (auto text = DecodeStrict(ABytes, effective)) return std::move(*text);
  }
  return BytesToText(ABytes, message);
}

TBytes EncodeBodyText(const std::wstring& AText, uint32_t AMessageCodePage, uint32_t AInternetCodePage,
                      uint32_t& ACodePageUsed) {
  if (AText.empty()) {
    ACodePageUsed = 0;
    return {};
  }
  ACodePageUsed = BodyCodePage(HtmlBodyPropId, AMessageCodePage, AInternetCodePage);
  TBytes bytes = TextToBytes(AText, ACodePageUsed);
  if (ACodePageUsed != CP_UTF8 && BytesToText(bytes, ACodePageUsed) != AText) {
    ACodePageUsed = CP_UTF8;
    bytes = TextToBytes(AText, CP_UTF8);
  }
  return bytes;
}

}  // namespace Shared
