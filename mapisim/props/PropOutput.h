// Results handed to a client in MAPI memory: value arrays, tag arrays and problem arrays, each one
// root block with its pieces chained to it (freed by the client's MAPIFreeBuffer).
#pragma once

#include "props/PropBag.h"
#include "core/SimMAPI.h"

#include <vector>

namespace mapisim {

// Deep copies of `values` in one root block; NULL (and S_OK) for none.
SCODE HandOutValues(const std::vector<StoredValue>& values, LPSPropValue* out);
// The same for values that point into storage the caller keeps alive during the call.
SCODE HandOutValues(const std::vector<SPropValue>& values, LPSPropValue* out);
SCODE HandOutTags(const std::vector<ULONG>& tags, LPSPropTagArray* out);

// The problems of one SetProps, DeleteProps, CopyTo or CopyProps call.
class ProblemList {
 public:
  void Add(ULONG index, ULONG tag, SCODE error) { m_problems.push_back(SPropProblem{index, tag, error}); }
  bool Empty() const { return m_problems.empty(); }
  size_t Count() const { return m_problems.size(); }
  // Hands the problems to the client when it asked for them and there are any; else NULL.
  SCODE HandOut(LPSPropProblemArray* out) const;

 private:
  std::vector<SPropProblem> m_problems;
};

}  // namespace mapisim
