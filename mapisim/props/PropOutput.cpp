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

// Pieces chained to a root block of the simulator's own MAPI memory.
class RootPieces final : public PieceAllocator {
 public:
  explicit RootPieces(void* root) : m_root(root) {}
  SCODE Allocate(size_t cb, void** out) override {
    *out = nullptr;
    if (cb > ULONG_MAX) return MAPI_E_NOT_ENOUGH_MEMORY;
    return AllocateMore(static_cast<ULONG>(cb), m_root, out);
  }

 private:
  void* m_root;
};

}  // namespace

SCODE HandOutValues(const std::vector<StoredValue>& values, LPSPropValue* out) {
  *out = nullptr;
  if (values.empty()) return S_OK;
  LPSPropValue array = nullptr;
  if (const SCODE sc = NewRoot(values.size() * sizeof(SPropValue), &array); FAILED(sc)) return sc;
  BufferPtr<SPropValue> owner(array);
  RootPieces pieces(array);
  for (size_t i = 0; i < values.size(); ++i)
    if (const SCODE sc = CopyValue(values[i].Value(), array[i], pieces); FAILED(sc)) return sc;
  *out = owner.release();
  return S_OK;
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
