#include "Shared.PropTags.Types.h"

#include <cwchar>
#include <iterator>

namespace Shared {

namespace {

struct TTypeName {
  uint16_t Type;
  const wchar_t* Name;
};

// PT_MV_APPTIME (0x1007) deliberately has no name.
constexpr TTypeName kTypeNames[] = {
    {0x0000, L"PT_UNSPECIFIED"}, {0x0001, L"PT_NULL"},        {0x0002, L"PT_I2"},       {0x0003, L"PT_LONG"},
    {0x0004, L"PT_R4"},          {0x0005, L"PT_DOUBLE"},      {0x0006, L"PT_CURRENCY"}, {0x0007, L"PT_APPTIME"},
    {0x000A, L"PT_ERROR"},       {0x000B, L"PT_BOOLEAN"},     {0x000D, L"PT_OBJECT"},   {0x0014, L"PT_I8"},
    {0x001E, L"PT_STRING8"},     {0x001F, L"PT_UNICODE"},     {0x0040, L"PT_SYSTIME"},  {0x0048, L"PT_CLSID"},
    {0x0102, L"PT_BINARY"},      {0x1002, L"PT_MV_I2"},       {0x1003, L"PT_MV_LONG"},  {0x1004, L"PT_MV_R4"},
    {0x1005, L"PT_MV_DOUBLE"},   {0x1006, L"PT_MV_CURRENCY"}, {0x1014, L"PT_MV_I8"},    {0x101E, L"PT_MV_STRING8"},
    {0x101F, L"PT_MV_UNICODE"},  {0x1040, L"PT_MV_SYSTIME"},  {0x1048, L"PT_MV_CLSID"}, {0x1102, L"PT_MV_BINARY"},
};

const wchar_t* FindTypeName(uint32_t ATag) {
  const uint16_t type = static_cast<uint16_t>(ATag & 0xFFFF);
  for (const TTypeName& entry : kTypeNames)
    if (entry.Type == type) return entry.Name;
  return nullptr;
}

std::wstring Hex(const wchar_t* AFormat, uint32_t AValue) {
  wchar_t text[16];
  std::swprintf(text, std::size(text), AFormat, AValue);
  return text;
}

}  // namespace

std::wstring PropTypeName(uint32_t ATag) {
  const wchar_t* name = FindTypeName(ATag);
  return name ? std::wstring(name) : Hex(L"0x%.4X", ATag & 0xFFFF);
}

std::wstring PropTypeLabel(uint32_t ATag) {
  const wchar_t* name = FindTypeName(ATag);
  return name ? std::wstring(name) : Hex(L"$%.8X", ATag);
}

}  // namespace Shared
