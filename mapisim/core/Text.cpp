#include "core/Text.h"

namespace mapisim {

std::wstring Hex(uint64_t value, int digits) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(out.size()) < digits);
  return L"0x" + out;
}

std::wstring PointerText(const void* p) { return Hex(reinterpret_cast<uintptr_t>(p), 2 * sizeof(void*)); }

std::wstring WidenAnsi(const char* text) {
  if (!text) return L"(null)";
  const int cch = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (cch <= 0) return {};
  std::wstring out(static_cast<size_t>(cch), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), cch);
  out.resize(static_cast<size_t>(cch) - 1);
  return out;
}

std::string ToCodePage(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int n = static_cast<int>(text.size());
  const int cb = WideCharToMultiByte(codePage, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
  if (cb > 0) WideCharToMultiByte(codePage, 0, text.data(), n, out.data(), cb, nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int n = static_cast<int>(bytes.size());
  const int cch = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
  std::wstring out(static_cast<size_t>(cch > 0 ? cch : 0), L'\0');
  if (cch > 0) MultiByteToWideChar(codePage, 0, bytes.data(), n, out.data(), cch);
  return out;
}

std::wstring ArgText(const void* text, bool wide) {
  if (!text) return L"(null)";
  return wide ? std::wstring(static_cast<const wchar_t*>(text)) : WidenAnsi(static_cast<const char*>(text));
}

}  // namespace mapisim
