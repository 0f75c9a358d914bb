#include "Shared.Util.MimeTypes.h"

#include "Shared.Util.FileNames.h"

#include <string_view>

namespace Shared {

namespace {

constexpr std::wstring_view kOctetStream = L"application/octet-stream";

struct TMimePair {
  std::wstring_view Ext;
  std::wstring_view Type;
};

// In this order: the reverse lookup takes the first extension of a type.
constexpr TMimePair kMimePairs[] = {
    {L".txt", L"text/plain"},
    {L".log", L"text/plain"},
    {L".html", L"text/html"},
    {L".htm", L"text/html"},
    {L".css", L"text/css"},
    {L".csv", L"text/csv"},
    {L".xml", L"application/xml"},
    {L".json", L"application/json"},
    {L".ics", L"text/calendar"},
    {L".vcs", L"text/calendar"},
    {L".vcf", L"text/vcard"},
    {L".eml", L"message/rfc822"},
    {L".msg", L"application/vnd.ms-outlook"},
    {L".rtf", L"application/rtf"},
    {L".pdf", L"application/pdf"},
    {L".doc", L"application/msword"},
    {L".docx", L"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {L".xls", L"application/vnd.ms-excel"},
    {L".xlsx", L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {L".ppt", L"application/vnd.ms-powerpoint"},
    {L".pptx", L"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {L".odt", L"application/vnd.oasis.opendocument.text"},
    {L".zip", L"application/zip"},
    {L".7z", L"application/x-7z-compressed"},
    {L".rar", L"application/vnd.rar"},
    {L".gz", L"application/gzip"},
    {L".png", L"image/png"},
    {L".jpg", L"image/jpeg"},
    {L".jpeg", L"image/jpeg"},
    {L".gif", L"image/gif"},
    {L".bmp", L"image/bmp"},
    {L".tif", L"image/tiff"},
    {L".tiff", L"image/tiff"},
    {L".svg", L"image/svg+xml"},
    {L".webp", L"image/webp"},
    {L".ico", L"image/vnd.microsoft.icon"},
    {L".mp3", L"audio/mpeg"},
    {L".wav", L"audio/wav"},
    {L".mp4", L"video/mp4"},
    {L".avi", L"video/x-msvideo"},
    {L".p7s", L"application/pkcs7-signature"},
    {L".p7m", L"application/pkcs7-mime"},
    {L".p7c", L"application/pkcs7-mime"},
    {L".exe", kOctetStream},
    {L".emz", kOctetStream},
    {L".dat", kOctetStream},
};

std::wstring AsciiLower(std::wstring AText) {
  for (wchar_t& c : AText)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return AText;
}

std::wstring TrimSpaces(const std::wstring& AText) {
  const size_t first = AText.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  return AText.substr(first, AText.find_last_not_of(L" \t\r\n") - first + 1);
}

}  // namespace

std::wstring MimeTypeOfFileName(const std::wstring& AFileName) {
  const std::wstring ext = AsciiLower(ExtractFileExt(AFileName));
  for (const TMimePair& pair : kMimePairs)
    if (pair.Ext == ext) return std::wstring(pair.Type);
  return std::wstring(kOctetStream);
}

std::wstring FileExtOfMimeType(const std::wstring& AMimeType) {
  const std::wstring type = AsciiLower(TrimSpaces(AMimeType.substr(0, AMimeType.find(L';'))));
  if (type.empty() || type == kOctetStream) return {};
  for (const TMimePair& pair : kMimePairs)
    if (pair.Type == type) return std::wstring(pair.Ext);
  return {};
}

}  // namespace Shared
