#include "MAPIMacros.h"

#include <algorithm>

namespace Corvane::MAPI {

HRESULT BuildPropTagArray(std::span<const ULONG> ATags, SPropTagArray** AResult) {
  if (ATags.empty() || AResult == nullptr) return MAPI_E_BAD_VALUE;
  *AResult = nullptr;
  // One spare slot beyond CbNewSPropTagArray, as callers have long relied on.
  const ULONG count = static_cast<ULONG>(ATags.size());
  void* block = nullptr;
  const HRESULT hr = MAPIAllocateBuffer(CbNewSPropTagArray(count) + 4, &block);
  if (FAILED(hr)) return hr;
  auto* tags = static_cast<SPropTagArray*>(block);
  tags->cValues = count;
  std::copy(ATags.begin(), ATags.end(), tags->aulPropTag);
  *AResult = tags;
  return hr;
}

}  // namespace Corvane::MAPI
