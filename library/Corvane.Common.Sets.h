// TSmallSet: a set of the values of a small enumeration, as the library's flag sets are written.
#pragma once

#include <initializer_list>

namespace Corvane {

// A set of the values of a small enumeration, one bit per value.
template <class TElement, class TBits>
class TSmallSet {
 public:
  TSmallSet() = default;
  TSmallSet(std::initializer_list<TElement> AElements) {
    for (const TElement element : AElements) Include(element);
  }
  static TSmallSet FromBits(TBits ABits) {
    TSmallSet set;
    set.FBits = ABits;
    return set;
  }
  bool Contains(TElement AElement) const { return (FBits & Bit(AElement)) != 0; }
  void Include(TElement AElement) { FBits = static_cast<TBits>(FBits | Bit(AElement)); }
  void Exclude(TElement AElement) { FBits = static_cast<TBits>(FBits & ~Bit(AElement)); }
  bool IsEmpty() const { return FBits == 0; }
  TBits GetBits() const { return FBits; }
  friend bool operator==(const TSmallSet&, const TSmallSet&) = default;

 private:
  static constexpr TBits Bit(TElement AElement) { return static_cast<TBits>(TBits{1} << AElement); }
  TBits FBits = 0;
};

}  // namespace Corvane
