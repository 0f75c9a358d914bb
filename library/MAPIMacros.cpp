#include "MAPIMacros.h"

#include "Corvane.Common.Memory.h"

#include <algorithm>

namespace Corvane::MAPI {

HRESULT BuildPropTagArray(std::span<const ULONG> ATags, SPropTagArray** AResult) {
  if (ATags.empty() || AResult == nullptr) return MAPI_E_BAD_VALUE;
  *AResult = nullptr;
  // One spare slot beyond CbNewSPropTagArray, as callers have long relied on.
  const ULONG count = static_cast<ULONG>(ATags.size());
  TMAPIBuffer<SPropTagArray> tags = NewMAPIRootBytes<SPropTagArray>(CbNewSPropTagArray(count) + 4);
  tags->cValues = count;
  std::copy(ATags.begin(), ATags.end(), tags->aulPropTag);
  *AResult = tags.release();
  return S_OK;
}

}  // namespace Corvane::MAPI
