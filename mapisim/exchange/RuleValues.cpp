#include "exchange/RuleValues.h"

#include "props/PropBag.h"
#include "tables/Restriction.h"

#include <cstring>
#include <memory>
#include <vector>

namespace mapisim {
namespace {

constexpr int kMaxDepth = 256;

// Pieces from the heap, owned here: a tree decoded from a file lives in it until StoredValue::Make
// has copied it. It also measures: `Total` is what a flat copy would take.
class HeapPieces final : public PieceAllocator {
 public:
  SCODE Allocate(size_t cb, void** out) override {
    m_blocks.push_back(std::make_unique<unsigned char[]>(cb ? cb : 1));
    std::memset(m_blocks.back().get(), 0, cb ? cb : 1);
    m_total += RoundPiece(cb);
    *out = m_blocks.back().get();
    return S_OK;
  }
  size_t Total() const { return m_total; }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
  size_t m_total = 0;
};

void* PointerIn(const SPropValue& value) {
  void* p;
  std::memcpy(&p, &value.Value, sizeof p);
  return p;
}

void SetPointer(SPropValue& value, const void* p) { std::memcpy(&value.Value, &p, sizeof p); }

template <class T>
SCODE AllocateArray(PieceAllocator& alloc, size_t count, T*& out) {
  void* piece = nullptr;
  const SCODE sc = alloc.Allocate(sizeof(T) * count, &piece);
  out = static_cast<T*>(piece);
  return sc;
}

SCODE CopyBytes(ULONG cb, const void* from, PieceAllocator& alloc, BYTE*& to) {
  to = nullptr;
  if (cb == 0) return S_OK;
  if (!from) return MAPI_E_INVALID_PARAMETER;
  if (const SCODE sc = AllocateArray(alloc, cb, to); FAILED(sc)) return sc;
  std::memcpy(to, from, cb);
  return S_OK;
}

// Copies `count` values into a new array.
SCODE CopyValues(ULONG count, const SPropValue* from, PieceAllocator& alloc, LPSPropValue& to) {
  to = nullptr;
  if (count == 0) return S_OK;
  if (!from) return MAPI_E_INVALID_PARAMETER;
  if (const SCODE sc = AllocateArray(alloc, count, to); FAILED(sc)) return sc;
  for (ULONG i = 0; i < count; ++i)
    if (const SCODE sc = CopyValue(from[i], to[i], alloc); FAILED(sc)) return sc;
  return S_OK;
}

SCODE CopyNode(const SRestriction& from, SRestriction& to, PieceAllocator& alloc, int depth);

SCODE CopyChild(const SRestriction* from, LPSRestriction& to, PieceAllocator& alloc, int depth, bool optional) {
  to = nullptr;
  if (!from) return optional ? S_OK : MAPI_E_INVALID_PARAMETER;
  if (const SCODE sc = AllocateArray(alloc, 1, to); FAILED(sc)) return sc;
  return CopyNode(*from, *to, alloc, depth + 1);
}

SCODE CopyNode(const SRestriction& from, SRestriction& to, PieceAllocator& alloc, int depth) {
  if (depth > kMaxDepth) return MAPI_E_TOO_COMPLEX;
  to = from;
  switch (from.rt) {
    case RES_AND:
    case RES_OR: {
      const SAndRestriction& list = from.res.resAnd;  // resOr has the same layout
      if (list.cRes == 0) return S_OK;
      if (!list.lpRes) return MAPI_E_INVALID_PARAMETER;
      if (const SCODE sc = AllocateArray(alloc, list.cRes, to.res.resAnd.lpRes); FAILED(sc)) return sc;
      for (ULONG i = 0; i < list.cRes; ++i)
        if (const SCODE sc = CopyNode(list.lpRes[i], to.res.resAnd.lpRes[i], alloc, depth + 1); FAILED(sc)) return sc;
      return S_OK;
    }
    case RES_NOT:
    case RES_COUNT:  // { ulCount, lpRes } like resNot
      return CopyChild(from.res.resNot.lpRes, to.res.resNot.lpRes, alloc, depth, false);
    case RES_SUBRESTRICTION: return CopyChild(from.res.resSub.lpRes, to.res.resSub.lpRes, alloc, depth, false);
    case RES_CONTENT: return CopyValues(1, from.res.resContent.lpProp, alloc, to.res.resContent.lpProp);
    case RES_PROPERTY: return CopyValues(1, from.res.resProperty.lpProp, alloc, to.res.resProperty.lpProp);
    case RES_COMPAREPROPS:
    case RES_BITMASK:
    case RES_SIZE:
    case RES_EXIST: return S_OK;
    case RES_COMMENT:
    case RES_ANNOTATION: {
      const SCommentRestriction& comment = from.res.resComment;
      if (const SCODE sc = CopyValues(comment.cValues, comment.lpProp, alloc, to.res.resComment.lpProp); FAILED(sc))
        return sc;
      return CopyChild(comment.lpRes, to.res.resComment.lpRes, alloc, depth, true);
    }
    default: return MAPI_E_INVALID_PARAMETER;
  }
}

SCODE CopyRestriction(const SRestriction* from, LPSRestriction& to, PieceAllocator& alloc) {
  return CopyChild(from, to, alloc, 0, true);
}

SCODE CopyAdrList(const ADRLIST* from, LPADRLIST& to, PieceAllocator& alloc) {
  to = nullptr;
  if (!from) return S_OK;
  void* piece = nullptr;
  if (const SCODE sc = alloc.Allocate(CbNewADRLIST(from->cEntries), &piece); FAILED(sc)) return sc;
  to = static_cast<LPADRLIST>(piece);
  to->cEntries = from->cEntries;
  for (ULONG i = 0; i < from->cEntries; ++i) {
    const ADRENTRY& entry = from->aEntries[i];
    to->aEntries[i] = entry;
    if (const SCODE sc = CopyValues(entry.cValues, entry.rgPropVals, alloc, to->aEntries[i].rgPropVals); FAILED(sc))
      return sc;
  }
  return S_OK;
}

SCODE CopyTagArray(const SPropTagArray* from, LPSPropTagArray& to, PieceAllocator& alloc) {
  to = nullptr;
  if (!from) return S_OK;
  void* piece = nullptr;
  if (const SCODE sc = alloc.Allocate(CbSPropTagArray(from), &piece); FAILED(sc)) return sc;
  std::memcpy(piece, from, CbSPropTagArray(from));
  to = static_cast<LPSPropTagArray>(piece);
  return S_OK;
}

SCODE CopyAction(const ACTION& from, ACTION& to, PieceAllocator& alloc) {
  to = from;
  if (const SCODE sc = CopyRestriction(from.lpRes, to.lpRes, alloc); FAILED(sc)) return sc;
  if (const SCODE sc = CopyTagArray(from.lpPropTagArray, to.lpPropTagArray, alloc); FAILED(sc)) return sc;
  switch (from.acttype) {
    case OP_MOVE:
    case OP_COPY: {
      const auto& move = from.actMoveCopy;
      BYTE* store = nullptr;
      BYTE* folder = nullptr;
      if (const SCODE sc = CopyBytes(move.cbStoreEntryId, move.lpStoreEntryId, alloc, store); FAILED(sc)) return sc;
      if (const SCODE sc = CopyBytes(move.cbFldEntryId, move.lpFldEntryId, alloc, folder); FAILED(sc)) return sc;
      to.actMoveCopy.lpStoreEntryId = reinterpret_cast<LPENTRYID>(store);
      to.actMoveCopy.lpFldEntryId = reinterpret_cast<LPENTRYID>(folder);
      return S_OK;
    }
    case OP_REPLY:
    case OP_OOF_REPLY: {
      BYTE* id = nullptr;
      const SCODE sc = CopyBytes(from.actReply.cbEntryId, from.actReply.lpEntryId, alloc, id);
      to.actReply.lpEntryId = reinterpret_cast<LPENTRYID>(id);
      return sc;
    }
    case OP_DEFER_ACTION:
      return CopyBytes(from.actDeferAction.cbData, from.actDeferAction.pbData, alloc, to.actDeferAction.pbData);
    case OP_FORWARD:
    case OP_DELEGATE: return CopyAdrList(from.lpadrlist, to.lpadrlist, alloc);
    case OP_TAG: return CopyValue(from.propTag, to.propTag, alloc);
    default:  // OP_BOUNCE carries a code; the rest nothing
      return S_OK;
  }
}

SCODE CopyActions(const ACTIONS* from, LPACTIONS& to, PieceAllocator& alloc) {
  to = nullptr;
  if (!from) return S_OK;
  if (from->cActions && !from->lpAction) return MAPI_E_INVALID_PARAMETER;
  if (const SCODE sc = AllocateArray(alloc, 1, to); FAILED(sc)) return sc;
  *to = *from;
  to->lpAction = nullptr;
  if (from->cActions == 0) return S_OK;
  if (const SCODE sc = AllocateArray(alloc, from->cActions, to->lpAction); FAILED(sc)) return sc;
  for (UINT i = 0; i < from->cActions; ++i)
    if (const SCODE sc = CopyAction(from->lpAction[i], to->lpAction[i], alloc); FAILED(sc)) return sc;
  return S_OK;
}

// ---- Encoding ---------------------------------------------------------------------------------

void WriteBytes(PayloadWriter& out, ULONG cb, const void* data) {
  out.U32(cb);
  if (cb) out.Bytes(data, cb);
}

SCODE WriteOneValue(const SPropValue& value, PayloadWriter& out) {
  out.U32(value.ulPropTag);
  return WriteValue(value, out);
}

SCODE WriteValues(ULONG count, const SPropValue* values, PayloadWriter& out) {
  out.U32(count);
  for (ULONG i = 0; i < count; ++i)
    if (const SCODE sc = WriteOneValue(values[i], out); FAILED(sc)) return sc;
  return S_OK;
}

SCODE WriteNode(const SRestriction* r, PayloadWriter& out) {
  out.U32(r ? 1 : 0);
  if (!r) return S_OK;
  out.U32(r->rt);
  switch (r->rt) {
    case RES_AND:
    case RES_OR:
      out.U32(r->res.resAnd.cRes);
      for (ULONG i = 0; i < r->res.resAnd.cRes; ++i)
        if (const SCODE sc = WriteNode(&r->res.resAnd.lpRes[i], out); FAILED(sc)) return sc;
      return S_OK;
    case RES_NOT:
    case RES_COUNT: out.U32(r->res.resNot.ulReserved); return WriteNode(r->res.resNot.lpRes, out);
    case RES_SUBRESTRICTION: out.U32(r->res.resSub.ulSubObject); return WriteNode(r->res.resSub.lpRes, out);
    case RES_CONTENT:
      out.U32(r->res.resContent.ulFuzzyLevel);
      out.U32(r->res.resContent.ulPropTag);
      return WriteOneValue(*r->res.resContent.lpProp, out);
    case RES_PROPERTY:
      out.U32(r->res.resProperty.relop);
      out.U32(r->res.resProperty.ulPropTag);
      return WriteOneValue(*r->res.resProperty.lpProp, out);
    case RES_COMPAREPROPS:
      out.U32(r->res.resCompareProps.relop);
      out.U32(r->res.resCompareProps.ulPropTag1);
      out.U32(r->res.resCompareProps.ulPropTag2);
      return S_OK;
    case RES_BITMASK:
      out.U32(r->res.resBitMask.relBMR);
      out.U32(r->res.resBitMask.ulPropTag);
      out.U32(r->res.resBitMask.ulMask);
      return S_OK;
    case RES_SIZE:
      out.U32(r->res.resSize.relop);
      out.U32(r->res.resSize.ulPropTag);
      out.U32(r->res.resSize.cb);
      return S_OK;
    case RES_EXIST:
      out.U32(r->res.resExist.ulReserved1);
      out.U32(r->res.resExist.ulPropTag);
      out.U32(r->res.resExist.ulReserved2);
      return S_OK;
    case RES_COMMENT:
    case RES_ANNOTATION:
      if (const SCODE sc = WriteValues(r->res.resComment.cValues, r->res.resComment.lpProp, out); FAILED(sc)) return sc;
      return WriteNode(r->res.resComment.lpRes, out);
    default: return MAPI_E_INVALID_PARAMETER;
  }
}

SCODE WriteActions(const ACTIONS* actions, PayloadWriter& out) {
  out.U32(actions ? 1 : 0);
  if (!actions) return S_OK;
  out.U32(actions->ulVersion);
  out.U32(actions->cActions);
  for (UINT i = 0; i < actions->cActions; ++i) {
    const ACTION& a = actions->lpAction[i];
    out.U32(a.acttype);
    out.U32(a.ulActionFlavor);
    out.U32(a.ulFlags);
    if (const SCODE sc = WriteNode(a.lpRes, out); FAILED(sc)) return sc;
    out.U32(a.lpPropTagArray ? 1 : 0);
    if (a.lpPropTagArray) WriteBytes(out, a.lpPropTagArray->cValues * sizeof(ULONG), a.lpPropTagArray->aulPropTag);
    switch (a.acttype) {
      case OP_MOVE:
      case OP_COPY:
        WriteBytes(out, a.actMoveCopy.cbStoreEntryId, a.actMoveCopy.lpStoreEntryId);
        WriteBytes(out, a.actMoveCopy.cbFldEntryId, a.actMoveCopy.lpFldEntryId);
        break;
      case OP_REPLY:
      case OP_OOF_REPLY:
        WriteBytes(out, a.actReply.cbEntryId, a.actReply.lpEntryId);
        out.Bytes(&a.actReply.guidReplyTemplate, sizeof(GUID));
        break;
      case OP_DEFER_ACTION: WriteBytes(out, a.actDeferAction.cbData, a.actDeferAction.pbData); break;
      case OP_BOUNCE: out.U32(static_cast<uint32_t>(a.scBounceCode)); break;
      case OP_FORWARD:
      case OP_DELEGATE:
        out.U32(a.lpadrlist ? a.lpadrlist->cEntries : 0);
        for (ULONG e = 0; a.lpadrlist && e < a.lpadrlist->cEntries; ++e) {
          const ADRENTRY& entry = a.lpadrlist->aEntries[e];
          if (const SCODE sc = WriteValues(entry.cValues, entry.rgPropVals, out); FAILED(sc)) return sc;
        }
        break;
      case OP_TAG:
        if (const SCODE sc = WriteOneValue(a.propTag, out); FAILED(sc)) return sc;
        break;
      default: break;
    }
  }
  return S_OK;
}

// Decoding builds the tree in `heap`; the caller copies it into a StoredValue.
class TreeReader {
 public:
  TreeReader(PayloadReader& in, HeapPieces& heap) : m_in(in), m_heap(heap) {}

  bool Node(LPSRestriction& out, int depth) {
    uint32_t present = 0;
    out = nullptr;
    if (!m_in.U32(present) || present > 1 || depth > kMaxDepth) return false;
    if (!present) return true;
    AllocateArray(m_heap, 1, out);
    uint32_t rt = 0;
    if (!m_in.U32(rt)) return false;
    out->rt = rt;
    auto& res = out->res;
    switch (rt) {
      case RES_AND:
      case RES_OR: {
        uint32_t count = 0;
        if (!m_in.U32(count) || !Plausible(count)) return false;
        res.resAnd.cRes = count;
        if (count) AllocateArray(m_heap, count, res.resAnd.lpRes);
        for (uint32_t i = 0; i < count; ++i) {
          LPSRestriction child = nullptr;
          if (!Node(child, depth + 1) || !child) return false;
          res.resAnd.lpRes[i] = *child;
        }
        return true;
      }
      case RES_NOT:
      case RES_COUNT: return U32(res.resNot.ulReserved) && Node(res.resNot.lpRes, depth + 1) && res.resNot.lpRes;
      case RES_SUBRESTRICTION:
        return U32(res.resSub.ulSubObject) && Node(res.resSub.lpRes, depth + 1) && res.resSub.lpRes;
      case RES_CONTENT:
        return U32(res.resContent.ulFuzzyLevel) && U32(res.resContent.ulPropTag) && Values(1, res.resContent.lpProp);
      case RES_PROPERTY:
        return U32(res.resProperty.relop) && U32(res.resProperty.ulPropTag) && Values(1, res.resProperty.lpProp);
      case RES_COMPAREPROPS:
        return U32(res.resCompareProps.relop) && U32(res.resCompareProps.ulPropTag1) &&
               U32(res.resCompareProps.ulPropTag2);
      case RES_BITMASK:
        return U32(res.resBitMask.relBMR) && U32(res.resBitMask.ulPropTag) && U32(res.resBitMask.ulMask);
      case RES_SIZE: return U32(res.resSize.relop) && U32(res.resSize.ulPropTag) && U32(res.resSize.cb);
      case RES_EXIST:
        return U32(res.resExist.ulReserved1) && U32(res.resExist.ulPropTag) && U32(res.resExist.ulReserved2);
      case RES_COMMENT:
      case RES_ANNOTATION:
        return CountedValues(res.resComment.cValues, res.resComment.lpProp) && Node(res.resComment.lpRes, depth + 1);
      default: return false;
    }
  }

  bool Actions(LPACTIONS& out) {
    uint32_t present = 0;
    out = nullptr;
    if (!m_in.U32(present) || present > 1) return false;
    if (!present) return true;
    AllocateArray(m_heap, 1, out);
    uint32_t count = 0;
    if (!U32(out->ulVersion) || !m_in.U32(count) || !Plausible(count)) return false;
    out->cActions = count;
    if (count) AllocateArray(m_heap, count, out->lpAction);
    for (uint32_t i = 0; i < count; ++i)
      if (!Action(out->lpAction[i])) return false;
    return true;
  }

 private:
  bool U32(ULONG& v) {
    uint32_t x = 0;
    if (!m_in.U32(x)) return false;
    v = x;
    return true;
  }
  // No rule holds this many of anything: a larger count is a garbled file, not a reason to allocate.
  static bool Plausible(uint32_t count) { return count <= (1u << 20); }

  bool Bytes(ULONG& cb, BYTE*& to) {
    uint32_t n = 0;
    const unsigned char* data = nullptr;
    if (!m_in.U32(n) || !m_in.Bytes(n, data)) return false;
    cb = n;
    return SUCCEEDED(CopyBytes(n, data, m_heap, to));
  }

  bool Values(ULONG count, LPSPropValue& out) {
    AllocateArray(m_heap, count, out);
    for (ULONG i = 0; i < count; ++i) {
      uint32_t tag = 0;
      StoredValue value;
      if (!m_in.U32(tag) || !ReadValue(m_in, tag, value) || FAILED(CopyValue(value.Value(), out[i], m_heap)))
        return false;
    }
    return true;
  }

  bool CountedValues(ULONG& count, LPSPropValue& out) {
    uint32_t n = 0;
    out = nullptr;
    if (!m_in.U32(n) || !Plausible(n)) return false;
    count = n;
    return n == 0 || Values(n, out);
  }

  bool Action(ACTION& a) {
    ULONG type = 0;
    uint32_t hasTags = 0;
    if (!U32(type) || !U32(a.ulActionFlavor) || !U32(a.ulFlags) || !Node(a.lpRes, 1) || !m_in.U32(hasTags) ||
        hasTags > 1)
      return false;
    a.acttype = static_cast<ACTTYPE>(type);
    if (hasTags) {
      ULONG cb = 0;
      BYTE* tags = nullptr;
      if (!Bytes(cb, tags) || cb % sizeof(ULONG) != 0) return false;
      void* piece = nullptr;
      m_heap.Allocate(CbNewSPropTagArray(cb / sizeof(ULONG)), &piece);
      a.lpPropTagArray = static_cast<LPSPropTagArray>(piece);
      a.lpPropTagArray->cValues = cb / sizeof(ULONG);
      if (cb) std::memcpy(a.lpPropTagArray->aulPropTag, tags, cb);
    }
    switch (type) {
      case OP_MOVE:
      case OP_COPY: {
        BYTE* store = nullptr;
        BYTE* folder = nullptr;
        if (!Bytes(a.actMoveCopy.cbStoreEntryId, store) || !Bytes(a.actMoveCopy.cbFldEntryId, folder)) return false;
        a.actMoveCopy.lpStoreEntryId = reinterpret_cast<LPENTRYID>(store);
        a.actMoveCopy.lpFldEntryId = reinterpret_cast<LPENTRYID>(folder);
        return true;
      }
      case OP_REPLY:
      case OP_OOF_REPLY: {
        BYTE* id = nullptr;
        const unsigned char* guid = nullptr;
        if (!Bytes(a.actReply.cbEntryId, id) || !m_in.Bytes(sizeof(GUID), guid)) return false;
        a.actReply.lpEntryId = reinterpret_cast<LPENTRYID>(id);
        std::memcpy(&a.actReply.guidReplyTemplate, guid, sizeof(GUID));
        return true;
      }
      case OP_DEFER_ACTION: return Bytes(a.actDeferAction.cbData, a.actDeferAction.pbData);
      case OP_BOUNCE: {
        ULONG code = 0;
        if (!U32(code)) return false;
        a.scBounceCode = static_cast<SCODE>(code);
        return true;
      }
      case OP_FORWARD:
      case OP_DELEGATE: {
        uint32_t entries = 0;
        if (!m_in.U32(entries) || !Plausible(entries)) return false;
        void* piece = nullptr;
        m_heap.Allocate(CbNewADRLIST(entries), &piece);
        a.lpadrlist = static_cast<LPADRLIST>(piece);
        a.lpadrlist->cEntries = entries;
        for (uint32_t e = 0; e < entries; ++e)
          if (!CountedValues(a.lpadrlist->aEntries[e].cValues, a.lpadrlist->aEntries[e].rgPropVals)) return false;
        return true;
      }
      case OP_TAG: {
        LPSPropValue value = nullptr;
        if (!Values(1, value)) return false;
        a.propTag = *value;
        return true;
      }
      default: return true;
    }
  }

  PayloadReader& m_in;
  HeapPieces& m_heap;
};

}  // namespace

const SRestriction* RestrictionIn(const SPropValue& value) {
  return static_cast<const SRestriction*>(PointerIn(value));
}
void SetRestriction(SPropValue& value, const SRestriction* restriction) { SetPointer(value, restriction); }
const ACTIONS* ActionsIn(const SPropValue& value) { return static_cast<const ACTIONS*>(PointerIn(value)); }
void SetActions(SPropValue& value, const ACTIONS* actions) { SetPointer(value, actions); }

SCODE CopyTreeValue(const SPropValue& src, SPropValue& dst, PieceAllocator& alloc) {
  dst.ulPropTag = src.ulPropTag;
  if (PROP_TYPE(src.ulPropTag) == PT_SRESTRICTION) {
    LPSRestriction copy = nullptr;
    const SCODE sc = CopyRestriction(RestrictionIn(src), copy, alloc);
    SetRestriction(dst, copy);
    return sc;
  }
  LPACTIONS copy = nullptr;
  const SCODE sc = CopyActions(ActionsIn(src), copy, alloc);
  SetActions(dst, copy);
  return sc;
}

// Measured by copying into the heap: the trees are small, and one walk cannot disagree with another.
SCODE MeasureTreeValue(const SPropValue& value, size_t& extra) {
  HeapPieces heap;
  SPropValue copy{};
  const SCODE sc = CopyTreeValue(value, copy, heap);
  extra = SUCCEEDED(sc) ? heap.Total() : 0;
  return sc;
}

SCODE WriteTreeValue(const SPropValue& value, PayloadWriter& out) {
  return PROP_TYPE(value.ulPropTag) == PT_SRESTRICTION ? WriteNode(RestrictionIn(value), out)
                                                       : WriteActions(ActionsIn(value), out);
}

bool ReadTreeValue(PayloadReader& in, ULONG tag, StoredValue& out) {
  HeapPieces heap;
  TreeReader reader(in, heap);
  SPropValue value{tag, 0, {}};
  if (PROP_TYPE(tag) == PT_SRESTRICTION) {
    LPSRestriction root = nullptr;
    if (!reader.Node(root, 0)) return false;
    SetRestriction(value, root);
  } else {
    LPACTIONS actions = nullptr;
    if (!reader.Actions(actions)) return false;
    SetActions(value, actions);
  }
  return SUCCEEDED(StoredValue::Make(value, out));
}

}  // namespace mapisim
