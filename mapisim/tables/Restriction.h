// Restrictions (MS-OXCDATA 2.12, the MAPI reference for SRestriction): an owned, validated copy of
// a restriction tree, and its evaluation against rows. Used by IMAPITable::Restrict and FindRow, and
// by anything else that matches objects against a condition (rules).
#pragma once

#include "props/PropBag.h"
#include "core/SimMAPI.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

// The Exchange restriction kinds the toolchain's mapidefs.h lacks (edkmdb.h, MS-OXCDATA 2.12.11).
#define RES_COUNT ((ULONG)0x0000000B)
#define RES_ANNOTATION ((ULONG)0x0000000C)

namespace mapisim {

// RES_COUNT: the first ulCount rows that match lpRes match. Same place in SRestriction's union as
// the other { ULONG; LPSRestriction; } members.
struct SCountRestriction {
  ULONG ulCount;
  LPSRestriction lpRes;
};
inline SCountRestriction CountOf(const SRestriction& r) { return {r.res.resNot.ulReserved, r.res.resNot.lpRes}; }
// RES_ANNOTATION has the layout of RES_COMMENT (resComment).

// What a restriction is evaluated against: the values of one row or object.
class RestrictionSubject {
 public:
  // The value with the property id of `tag` (any type), or nullptr; PT_ERROR values count as absent.
  virtual const SPropValue* Find(ULONG tag) const = 0;
  // RES_SUBRESTRICTION: whether one of the sub-objects of kind `subObject` (PR_MESSAGE_RECIPIENTS,
  // PR_MESSAGE_ATTACHMENTS) matches. A subject without sub-objects matches none.
  virtual bool AnySubObject(ULONG subObject, const SRestriction& restriction) const;

 protected:
  ~RestrictionSubject() = default;
};

// A deep copy of a restriction in memory of its own.
class OwnedRestriction {
 public:
  // MAPI_E_INVALID_PARAMETER for a malformed tree (unknown kind, missing pointers, unknown relop or
  // fuzzy level), MAPI_E_TOO_COMPLEX for what cannot be evaluated (RELOP_RE, CONTENT on a type that
  // is neither text nor binary, a tree deeper than 256 levels).
  static HRESULT Make(const SRestriction& from, std::unique_ptr<OwnedRestriction>& out);
  const SRestriction& Root() const { return m_nodes.front(); }

 private:
  HRESULT CopyNode(const SRestriction& from, SRestriction& to, int depth);
  HRESULT CopyChild(const SRestriction* from, LPSRestriction& to, int depth, bool optional);
  HRESULT CopyValue(const SPropValue* from, LPSPropValue& to);

  std::deque<SRestriction> m_nodes;
  std::vector<std::unique_ptr<SRestriction[]>> m_arrays;
  std::deque<StoredValue> m_values;
  std::vector<std::unique_ptr<SPropValue[]>> m_valueArrays;
};

// Evaluates one restriction against subjects in turn. RES_COUNT nodes count their matches across
// the subjects of one evaluator: a table's view keeps its evaluator while its restriction holds.
class RestrictionEvaluator {
 public:
  explicit RestrictionEvaluator(const SRestriction& root) : m_root(root) {}
  bool Matches(const RestrictionSubject& subject) { return Evaluate(m_root, subject); }

 private:
  bool Evaluate(const SRestriction& r, const RestrictionSubject& subject);

  const SRestriction& m_root;
  std::map<const SRestriction*, ULONG> m_counted;  // matches so far, per RES_COUNT node
};

}  // namespace mapisim
