#include "tables/Restriction.h"

#include "props/ValueCompare.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mapisim {
namespace {

constexpr int kMaxDepth = 256;
constexpr ULONG kFuzzyPositions = FL_FULLSTRING | FL_SUBSTRING | FL_PREFIX;
constexpr ULONG kFuzzyModifiers = FL_IGNORECASE | FL_IGNORENONSPACE | FL_LOOSE;

bool KnownRelop(ULONG relop) { return relop <= RELOP_NE; }

bool Related(int order, ULONG relop) {
  switch (relop) {
    case RELOP_LT: return order < 0;
    case RELOP_LE: return order <= 0;
    case RELOP_GT: return order > 0;
    case RELOP_GE: return order >= 0;
    case RELOP_EQ: return order == 0;
    case RELOP_NE: return order != 0;
    default:  // RELOP_RE and unknown relops are refused when the restriction is copied
      return false;
  }
}

bool ContentType(ULONG type) {
  switch (type & ~(MV_FLAG | MV_INSTANCE)) {
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY: return true;
    default: return false;
  }
}

// Text as compared by a CONTENT restriction: upper-cased and, when asked, without diacritics.
std::wstring Folded(std::wstring text, bool ignoreCase, bool ignoreNonSpace) {
  if (ignoreNonSpace && !text.empty()) {
    const int cch = FoldStringW(MAP_COMPOSITE, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring decomposed(static_cast<size_t>(std::max(cch, 0)), L'\0');
    if (cch > 0 && FoldStringW(MAP_COMPOSITE, text.c_str(), static_cast<int>(text.size()), decomposed.data(), cch)) {
      std::vector<WORD> kinds(decomposed.size());
      GetStringTypeW(CT_CTYPE3, decomposed.c_str(), static_cast<int>(decomposed.size()), kinds.data());
      text.clear();
      for (size_t i = 0; i < decomposed.size(); ++i)
        if (!(kinds[i] & C3_NONSPACING)) text += decomposed[i];
    }
  }
  if (ignoreCase && !text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

template <class Sequence>
bool Positioned(const Sequence& value, const Sequence& pattern, ULONG position) {
  switch (position) {
    case FL_FULLSTRING: return value == pattern;
    case FL_SUBSTRING: return value.find(pattern) != Sequence::npos;
    case FL_PREFIX: return value.compare(0, pattern.size(), pattern) == 0 && value.size() >= pattern.size();
    default:  // refused when the restriction is copied
      return false;
  }
}

// One single value against the pattern of a CONTENT restriction.
bool ContentMatches(const SPropValue& value, const SPropValue& pattern, ULONG fuzzy) {
  const ULONG type = PROP_TYPE(value.ulPropTag);
  const ULONG position = fuzzy & 0xFFFF;
  if (type == PT_BINARY || PROP_TYPE(pattern.ulPropTag) == PT_BINARY) {
    if (type != PROP_TYPE(pattern.ulPropTag)) return false;
    const auto bytes = [](const SBinary& b) { return std::string(reinterpret_cast<const char*>(b.lpb), b.cb); };
    return Positioned(bytes(value.Value.bin), bytes(pattern.Value.bin), position);
  }
  // FL_LOOSE: match wherever possible, ignoring case and non-spacing characters.
  const bool loose = (fuzzy & FL_LOOSE) != 0;
  const bool ignoreCase = loose || (fuzzy & FL_IGNORECASE);
  const bool ignoreNonSpace = loose || (fuzzy & FL_IGNORENONSPACE);
  return Positioned(Folded(WideText(value), ignoreCase, ignoreNonSpace),
                    Folded(WideText(pattern), ignoreCase, ignoreNonSpace), position);
}

// Whether `test` holds for the value or, for a multi-valued one, for any element.
template <class Test>
bool AnyElement(const SPropValue& value, Test test) {
  if (!(PROP_TYPE(value.ulPropTag) & MV_FLAG)) return test(value);
  for (ULONG i = 0; i < ElementCount(value); ++i)
    if (test(Element(value, i))) return true;
  return false;
}

// Bytes a value takes: text with its terminator, binaries, fixed sizes; multi-valued: the sum.
ULONG ValueSize(const SPropValue& value) {
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2: return sizeof(short);
    case PT_LONG:
    case PT_R4:
    case PT_BOOLEAN: return 4;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME: return 8;
    case PT_CLSID: return sizeof(GUID);
    case PT_STRING8: return static_cast<ULONG>(std::strlen(value.Value.lpszA) + 1);
    case PT_UNICODE: return static_cast<ULONG>((std::wcslen(value.Value.lpszW) + 1) * sizeof(wchar_t));
    case PT_BINARY:
    case PT_SVREID: return value.Value.bin.cb;
    case PT_NULL:
    case PT_ERROR:
    case PT_OBJECT:
    case PT_UNSPECIFIED:
    case PT_SRESTRICTION:
    case PT_ACTIONS: return 0;
    default: {  // multi-valued
      ULONG total = 0;
      for (ULONG i = 0; i < ElementCount(value); ++i) total += ValueSize(Element(value, i));
      return total;
    }
  }
}

}  // namespace

bool RestrictionSubject::AnySubObject(ULONG, const SRestriction&) const { return false; }

HRESULT OwnedRestriction::Make(const SRestriction& from, std::unique_ptr<OwnedRestriction>& out) {
  auto copy = std::unique_ptr<OwnedRestriction>(new OwnedRestriction);
  SRestriction& root = copy->m_nodes.emplace_back();
  if (const HRESULT hr = copy->CopyNode(from, root, 0); FAILED(hr)) return hr;
  out = std::move(copy);
  return S_OK;
}

HRESULT OwnedRestriction::CopyValue(const SPropValue* from, LPSPropValue& to) {
  if (!from) return MAPI_E_INVALID_PARAMETER;
  StoredValue value;
  if (const SCODE sc = StoredValue::Make(*from, value); FAILED(sc)) return MAPI_E_INVALID_PARAMETER;
  to = const_cast<LPSPropValue>(&m_values.emplace_back(std::move(value)).Value());
  return S_OK;
}

HRESULT OwnedRestriction::CopyChild(const SRestriction* from, LPSRestriction& to, int depth, bool optional) {
  to = nullptr;
  if (!from) return optional ? S_OK : MAPI_E_INVALID_PARAMETER;
  SRestriction& node = m_nodes.emplace_back();
  to = &node;
  return CopyNode(*from, node, depth + 1);
}

HRESULT OwnedRestriction::CopyNode(const SRestriction& from, SRestriction& to, int depth) {
  if (depth > kMaxDepth) return MAPI_E_TOO_COMPLEX;
  to = from;
  switch (from.rt) {
    case RES_AND:
    case RES_OR: {
      const SAndRestriction& list = from.res.resAnd;  // resOr has the same layout
      if (list.cRes && !list.lpRes) return MAPI_E_INVALID_PARAMETER;
      auto& children = m_arrays.emplace_back(std::make_unique<SRestriction[]>(std::max<ULONG>(list.cRes, 1)));
      to.res.resAnd.lpRes = children.get();
      for (ULONG i = 0; i < list.cRes; ++i)
        if (const HRESULT hr = CopyNode(list.lpRes[i], children[i], depth + 1); FAILED(hr)) return hr;
      return S_OK;
    }
    case RES_NOT: return CopyChild(from.res.resNot.lpRes, to.res.resNot.lpRes, depth, false);
    case RES_COUNT: return CopyChild(CountOf(from).lpRes, to.res.resNot.lpRes, depth, false);
    case RES_SUBRESTRICTION: return CopyChild(from.res.resSub.lpRes, to.res.resSub.lpRes, depth, false);
    case RES_CONTENT: {
      const SContentRestriction& c = from.res.resContent;
      if ((c.ulFuzzyLevel & 0xFFFF) > FL_PREFIX || (c.ulFuzzyLevel & ~(kFuzzyPositions | kFuzzyModifiers)))
        return MAPI_E_INVALID_PARAMETER;
      if (!c.lpProp) return MAPI_E_INVALID_PARAMETER;
      if (!ContentType(PROP_TYPE(c.ulPropTag)) || !ContentType(PROP_TYPE(c.lpProp->ulPropTag)) ||
          (PROP_TYPE(c.lpProp->ulPropTag) & MV_FLAG))
        return MAPI_E_TOO_COMPLEX;
      return CopyValue(c.lpProp, to.res.resContent.lpProp);
    }
    case RES_PROPERTY: {
      const SPropertyRestriction& p = from.res.resProperty;
      if (p.relop == RELOP_RE) return MAPI_E_TOO_COMPLEX;
      if (!KnownRelop(p.relop)) return MAPI_E_INVALID_PARAMETER;
      return CopyValue(p.lpProp, to.res.resProperty.lpProp);
    }
    case RES_COMPAREPROPS:
      if (from.res.resCompareProps.relop == RELOP_RE) return MAPI_E_TOO_COMPLEX;
      return KnownRelop(from.res.resCompareProps.relop) ? S_OK : MAPI_E_INVALID_PARAMETER;
    case RES_BITMASK:
      return from.res.resBitMask.relBMR == BMR_EQZ || from.res.resBitMask.relBMR == BMR_NEZ ? S_OK
                                                                                            : MAPI_E_INVALID_PARAMETER;
    case RES_SIZE:
      if (from.res.resSize.relop == RELOP_RE) return MAPI_E_TOO_COMPLEX;
      return KnownRelop(from.res.resSize.relop) ? S_OK : MAPI_E_INVALID_PARAMETER;
    case RES_EXIST: return S_OK;
    case RES_COMMENT:
    case RES_ANNOTATION: {
      const SCommentRestriction& c = from.res.resComment;
      if (c.cValues && !c.lpProp) return MAPI_E_INVALID_PARAMETER;
      auto& values = m_valueArrays.emplace_back(std::make_unique<SPropValue[]>(std::max<ULONG>(c.cValues, 1)));
      to.res.resComment.lpProp = values.get();
      for (ULONG i = 0; i < c.cValues; ++i) {
        LPSPropValue copied = nullptr;
        if (const HRESULT hr = CopyValue(&c.lpProp[i], copied); FAILED(hr)) return hr;
        values[i] = *copied;
      }
      return CopyChild(c.lpRes, to.res.resComment.lpRes, depth, true);
    }
    default: return MAPI_E_INVALID_PARAMETER;
  }
}

bool RestrictionEvaluator::Evaluate(const SRestriction& r, const RestrictionSubject& subject) {
  switch (r.rt) {
    case RES_AND:
      for (ULONG i = 0; i < r.res.resAnd.cRes; ++i)
        if (!Evaluate(r.res.resAnd.lpRes[i], subject)) return false;
      return true;
    case RES_OR:
      for (ULONG i = 0; i < r.res.resOr.cRes; ++i)
        if (Evaluate(r.res.resOr.lpRes[i], subject)) return true;
      return false;
    case RES_NOT: return !Evaluate(*r.res.resNot.lpRes, subject);
    case RES_CONTENT: {
      const SContentRestriction& c = r.res.resContent;
      const SPropValue* value = subject.Find(c.ulPropTag);
      if (!value || !ContentType(PROP_TYPE(value->ulPropTag))) return false;
      return AnyElement(*value, [&c](const SPropValue& v) { return ContentMatches(v, *c.lpProp, c.ulFuzzyLevel); });
    }
    case RES_PROPERTY: {
      const SPropertyRestriction& p = r.res.resProperty;
      const SPropValue* value = subject.Find(p.ulPropTag);
      if (!value) return false;
      return AnyElement(*value, [&p](const SPropValue& v) {
        const std::optional<int> order = CompareValues(v, *p.lpProp);
        return order && Related(*order, p.relop);
      });
    }
    case RES_COMPAREPROPS: {
      const SComparePropsRestriction& c = r.res.resCompareProps;
      const SPropValue* left = subject.Find(c.ulPropTag1);
      const SPropValue* right = subject.Find(c.ulPropTag2);
      if (!left || !right) return false;
      const std::optional<int> order = CompareValues(*left, *right);
      return order && Related(*order, c.relop);
    }
    case RES_BITMASK: {
      const SBitMaskRestriction& b = r.res.resBitMask;
      const SPropValue* value = subject.Find(b.ulPropTag);
      if (!value || PROP_TYPE(value->ulPropTag) != PT_LONG) return false;
      const bool zero = (static_cast<ULONG>(value->Value.l) & b.ulMask) == 0;
      return b.relBMR == BMR_EQZ ? zero : !zero;
    }
    case RES_SIZE: {
      const SSizeRestriction& s = r.res.resSize;
      const SPropValue* value = subject.Find(s.ulPropTag);
      if (!value) return false;
      const ULONG size = ValueSize(*value);
      return Related(size < s.cb ? -1 : (size > s.cb ? 1 : 0), s.relop);
    }
    case RES_EXIST: return subject.Find(r.res.resExist.ulPropTag) != nullptr;
    case RES_SUBRESTRICTION: return subject.AnySubObject(r.res.resSub.ulSubObject, *r.res.resSub.lpRes);
    case RES_COMMENT:
    case RES_ANNOTATION:
      // Not evaluated themselves: they stand for their child, and for "true" without one.
      return !r.res.resComment.lpRes || Evaluate(*r.res.resComment.lpRes, subject);
    case RES_COUNT: {
      const SCountRestriction c = CountOf(r);
      ULONG& matched = m_counted[&r];
      if (matched >= c.ulCount || !Evaluate(*c.lpRes, subject)) return false;
      ++matched;
      return true;
    }
    default:  // refused when the restriction is copied
      return false;
  }
}

}  // namespace mapisim
