#include "props/PropOutput.h"

#include "core/Memory.h"
#include "props/PropValues.h"

#include <climits>
#include <cstddef>

namespace mapisim {
namespace {

template <class T>
SCODE NewRoot(size_t cb, T** out) {
  *out = nullptr;
  if (cb > ULONG_MAX) return MAPI_E_NOT_ENOUGH_MEMORY;
  void* block = nullptr;
  const SCODE sc = AllocateBuffer(static_cast<ULONG>(cb), &block);
  *out = static_cast<T*>(block);
  return sc;
}

// One block for the array and everything its values point to, as ScCopyProps lays it out: a caller
// keeping many rows holds one block per row, not one per text.
template <class Values, class ValueOf>
SCODE HandOutArray(const Values& values, ValueOf valueOf, LPSPropValue* out) {
  *out = nullptr;
  if (values.empty()) return S_OK;
  const size_t head = values.size() * sizeof(SPropValue);
  size_t extra = 0;
  for (const auto& value : values) {
    size_t piece = 0;
    if (const SCODE sc = MeasureValue(valueOf(value), piece); FAILED(sc)) return sc;
    extra += piece;
  }
  LPSPropValue array = nullptr;
  if (const SCODE sc = NewRoot(head + extra, &array); FAILED(sc)) return sc;
  BufferPtr<SPropValue> owner(array);
  FlatArena pieces(reinterpret_cast<unsigned char*>(array) + head, extra);
  for (size_t i = 0; i < values.size(); ++i)
    if (const SCODE sc = CopyValue(valueOf(values[i]), array[i], pieces); FAILED(sc)) return sc;
  *out = owner.release();
  return S_OK;
}

}  // namespace

SCODE HandOutValues(const std::vector<StoredValue>& values, LPSPropValue* out) {
  return HandOutArray(
      values, [](const StoredValue& value) -> const SPropValue& { return value.Value(); }, out);
}

SCODE HandOutValues(const std::vector<SPropValue>& values, LPSPropValue* out) {
  return HandOutArray(
      values, [](const SPropValue& value) -> const SPropValue& { return value; }, out);
}

SCODE HandOutTags(const std::vector<ULONG>& tags, LPSPropTagArray* out) {
  LPSPropTagArray array = nullptr;
  if (const SCODE sc = NewRoot(CbNewSPropTagArray(tags.size()), &array); FAILED(sc)) {
    *out = nullptr;
    return sc;
  }
  array->cValues = static_cast<ULONG>(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) array->aulPropTag[i] = tags[i];
  *out = array;
  return S_OK;
}

SCODE ProblemList::HandOut(LPSPropProblemArray* out) const {
  if (!out) return S_OK;
  *out = nullptr;
  if (m_problems.empty()) return S_OK;
  LPSPropProblemArray array = nullptr;
  if (const SCODE sc = NewRoot(CbNewSPropProblemArray(m_problems.size()), &array); FAILED(sc)) return sc;
  array->cProblem = static_cast<ULONG>(m_problems.size());
  for (size_t i = 0; i < m_problems.size(); ++i) array->aProblem[i] = m_problems[i];
  *out = array;
  return S_OK;
}

}  // namespace mapisim
