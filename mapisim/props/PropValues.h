// Deep measuring and copying of property values, shared by the exported utilities (ScCountProps,
// ScCopyProps, ScDupPropset, PropCopyMore) and by every area that hands values to a client.
#pragma once

#include "core/SimMAPI.h"

#include <cstddef>

namespace mapisim {

// Gives memory for the pieces a copied value points to (strings, binaries, arrays).
class PieceAllocator {
 public:
  virtual SCODE Allocate(size_t cb, void** out) = 0;

 protected:
  ~PieceAllocator() = default;
};

// How a value of a type is laid out.
enum class Shape {
  Fixed,
  String8,
  Unicode,
  Binary,
  Guid,
  MVFixed,
  MVString8,
  MVUnicode,
  MVBinary,
  Restriction,  // PT_SRESTRICTION: a pointer to a restriction tree
  Actions,      // PT_ACTIONS: a pointer to rule actions
  Invalid
};

struct Layout {
  Shape shape;
  size_t elementSize;  // for MVFixed
};

// The layout of values of the tag's type; Shape::Invalid for a type that is not a value type.
Layout LayoutOf(ULONG tag);

// Rounding of every piece in a flat copy, so that each piece stays 8-byte aligned.
constexpr size_t RoundPiece(size_t cb) { return (cb + 7) & ~size_t{7}; }

// Bytes the pieces of `value` take in a flat copy (each rounded by RoundPiece), not counting the
// SPropValue itself. MAPI_E_INVALID_TYPE for a type that is not a value type (or not supported),
// MAPI_E_INVALID_PARAMETER for a value whose pointers are missing.
SCODE MeasureValue(const SPropValue& value, size_t& extra);

// `dst` = a deep copy of `src` whose pieces come from `alloc`. Validates as MeasureValue does.
SCODE CopyValue(const SPropValue& src, SPropValue& dst, PieceAllocator& alloc);

// Hands out consecutive pieces of one caller-supplied buffer, never past its end.
class FlatArena final : public PieceAllocator {
 public:
  FlatArena(void* buffer, size_t capacity) : m_next(static_cast<unsigned char*>(buffer)), m_left(capacity) {}
  SCODE Allocate(size_t cb, void** out) override;
  size_t Left() const { return m_left; }

 private:
  unsigned char* m_next;
  size_t m_left;
};

// Chains every piece to lpvObject through a MAPIAllocateMore-compatible function.
class ChainedPieces final : public PieceAllocator {
 public:
  ChainedPieces(ALLOCATEMORE* allocateMore, void* object) : m_allocateMore(allocateMore), m_object(object) {}
  SCODE Allocate(size_t cb, void** out) override;

 private:
  ALLOCATEMORE* m_allocateMore;
  void* m_object;
};

}  // namespace mapisim
