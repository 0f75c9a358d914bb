/*
 * Finds which kind of special folder a MAPI object is by reading its container class and handing
 * that text to the shared classifier. The Unicode property is tried first and the 8-bit one
 * second.
 */
#include "Corvane.FolderTypes.h"

#include "Corvane.Common.Holders.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <string>

namespace Corvane {
namespace {

// The container class under one width; empty when the read fails or gives another type.
std::wstring ReadContainerClass(MAPI::IMAPIProp* AObject, ULONG ATag) {
  TMAPIBuffer<MAPI::SPropValue> value;
  // A failed read, a missing value or a value returned under any other tag all count as no class.
  // The empty result lets the caller fall back to the other width.
  if (FAILED(MAPI::HrGetOneProp(AObject, ATag, value.put())) || !value || value->ulPropTag != ATag) return {};
  if (ATag == MAPI::PR_CONTAINER_CLASS_W)
    return value->Value.lpszW != nullptr ? std::wstring(value->Value.lpszW) : std::wstring();
  return Shared::AnsiToWide(value->Value.lpszA, 0);
}

}  // namespace

TMAPIFldType FolderTypeOf(MAPI::IMAPIProp* AObject) {
  if (AObject == nullptr) return Shared::oFolderUndefined;
  std::wstring containerClass = ReadContainerClass(AObject, MAPI::PR_CONTAINER_CLASS_W);
  // The 8-bit read is tried whenever the wide result is empty, whether the wide property is
  // missing or stored as empty text.
  if (containerClass.empty()) containerClass = ReadContainerClass(AObject, MAPI::PR_CONTAINER_CLASS_A);
  return Shared::FolderTypeOfClass(containerClass);
}

}  // namespace Corvane
