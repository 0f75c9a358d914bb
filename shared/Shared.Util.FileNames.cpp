#include "Shared.Util.FileNames.h"

#include <cwctype>

namespace Shared {

namespace {

bool IsPathDelimiter(wchar_t AChar) { return AChar == L'\\' || AChar == L'/' || AChar == L':'; }

bool IsReservedChar(wchar_t AChar) {
  return AChar < 32 || std::wstring_view(L"\"*/:<>?\\|").find(AChar) != std::wstring_view::npos;
}

bool IsHighSurrogate(wchar_t AChar) { return AChar >= 0xD800 && AChar <= 0xDBFF; }

std::wstring Trim(const std::wstring& AText) {
  size_t first = 0;
  size_t last = AText.size();
  while (first < last && AText[first] <= L' ') ++first;
  while (last > first && AText[last - 1] <= L' ') --last;
  return AText.substr(first, last - first);
}

// The length cut and the removal of trailing spaces and dots; applied again after the "_" prefix so
// that the second cut cannot leave half a surrogate pair or a trailing dot.
std::wstring CutAndStrip(std::wstring AText, int AMaxLength) {
  if (AMaxLength >= 1 && AText.size() > static_cast<size_t>(AMaxLength)) {
    size_t keep = static_cast<size_t>(AMaxLength);
    if (IsHighSurrogate(AText[keep - 1])) --keep;
    AText.resize(keep);
  }
  while (!AText.empty() && (AText.back() == L' ' || AText.back() == L'.')) AText.pop_back();
  return AText;
}

}  // namespace

std::wstring ExtractFileName(const std::wstring& APath) {
  size_t start = APath.size();
  while (start > 0 && !IsPathDelimiter(APath[start - 1])) --start;
  return APath.substr(start);
}

std::wstring ExtractFileExt(const std::wstring& APath) {
  const std::wstring name = ExtractFileName(APath);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring SafeFileName(const std::wstring& AText, const std::wstring& AFallback, int AMaxLength) {
  std::wstring text = AText;
  for (wchar_t& c : text)
    if (IsReservedChar(c)) c = L'_';
  text = CutAndStrip(Trim(text), AMaxLength);
  if (text.empty()) return AFallback;
  if (IsReservedDeviceName(text)) text = CutAndStrip(L"_" + text, AMaxLength);
  return text;
}

bool IsReservedDeviceName(const std::wstring& AName) {
  std::wstring stem = AName.substr(0, AName.find(L'.'));
  while (!stem.empty() && std::iswspace(stem.back())) stem.pop_back();
  for (wchar_t& c : stem)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") return true;
  if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t last = stem[3];
  return (last >= L'0' && last <= L'9') || last == 0x00B9 || last == 0x00B2 || last == 0x00B3;
}

}  // namespace Shared
