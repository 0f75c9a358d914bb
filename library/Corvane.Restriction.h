// Restrictions: a tree of nodes in ordinary memory that the caller owns, turned into a MAPI
// SRestriction (one allocation chain) and read back from one.
#pragma once

#include "Corvane.Value.h"
#include "ExtendedMAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// The restriction types; each ordinal is the MAPI rt (RES_AND ... RES_ANNOTATION).
enum TRestrictionType : uint32_t {
  resAND = 0,
  resOR = 1,
  resNOT = 2,
  resCONTENT = 3,
  resPROPERTY = 4,
  resCOMPAREPROPS = 5,
  resBITMASK = 6,
  resSIZE = 7,
  resEXIST = 8,
  resSUBRESTRICTION = 9,
  resCOMMENT = 10,
  resCOUNT = 11,
  resANNOTATION = 12,
};

// The relational operators RELOP_LT ... RELOP_RE, by ordinal.
enum TRestrictionRelation : uint8_t {
  prLess = 0,
  prLessEqual = 1,
  prGreater = 2,
  prGreaterEqual = 3,
  prEqual = 4,
  prNotEqual = 5,
  prLike = 6,
};

// The sub-object table a sub-restriction looks into.
enum TSubjRestriction : uint8_t { rsRecipient = 0, rsAttachment = 1 };

// A node of a restriction tree. Conversions never change a node, so one tree can be converted any
// number of times.
class TRestriction {
 public:
  virtual ~TRestriction() = default;
  TRestriction(const TRestriction&) = delete;
  TRestriction& operator=(const TRestriction&) = delete;

  TRestrictionType GetResType() const { return FRestrictionType; }

  // Raises the first refusal of this node or of a node under it. Allocates nothing. Nodes that
  // hold only numbers have nothing to refuse.
  virtual void Validate() const {}
  // Writes this node into ADest, which the caller allocated (zero-filled or not); every block below
  // it is allocated with MAPIAllocateMore under AParent, which must be a MAPI block. Call Validate first.
  virtual void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const = 0;
  // A new, complete SRestriction for this node and everything under it: validated first, then one
  // block under AParent, or a new root (MAPIAllocateBuffer) that everything below hangs off when
  // AParent is null.
  MAPI::SRestriction* BuildRestriction(void* AParent) const;

 protected:
  explicit TRestriction(TRestrictionType AType) : FRestrictionType(AType) {}

  // Published by the subclasses that have these properties.
  ULONG GetPropTag() const { return FPropTag; }
  void SetPropTag(ULONG AValue) { FPropTag = AValue; }
  // The low byte of FRelation.
  TRestrictionRelation GetRelation() const { return static_cast<TRestrictionRelation>(FRelation & 0xFF); }
  void SetRelation(TRestrictionRelation AValue) { FRelation = AValue; }

  ULONG FPropTag = 0;
  ULONG FRelation = 0;

 private:
  const TRestrictionType FRestrictionType;
};

// AND and OR: a list of at least two children, owned by the node.
class TRestrictionList : public TRestriction {
 public:
  // A new node of AType appended to the list.
  TRestriction& Add(TRestrictionType AType);
  // Appends ARestriction, which the list takes over; its index. A null node is not added: -1.
  int Add(std::unique_ptr<TRestriction> ARestriction);
  // Removes and frees the first occurrence of ARestriction; its former index, or -1 when it is not listed.
  int Remove(const TRestriction* ARestriction);
  // Raises std::out_of_range for an index outside 0 to Count-1.
  TRestriction& GetItem(int AIndex) const;
  int GetCount() const { return static_cast<int>(FList.size()); }

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 protected:
  using TRestriction::TRestriction;

 private:
  std::vector<std::unique_ptr<TRestriction>> FList;
};

class TRestrictionAnd final : public TRestrictionList {
 public:
  TRestrictionAnd() : TRestrictionList(resAND) {}
};

class TRestrictionOr final : public TRestrictionList {
 public:
  TRestrictionOr() : TRestrictionList(resOR) {}
};

// NOT, SUBRESTRICTION, COUNT, COMMENT and ANNOTATION: one child, owned by the node, none at first.
class TRestrictionParent : public TRestriction {
 public:
  TRestriction* GetRestriction() const { return FRestriction.get(); }
  // Frees the current child, then makes a node of AType the new child.
  TRestriction& Add(TRestrictionType AType);
  // Frees the current child and takes ARestriction (null: no child).
  void Add(std::unique_ptr<TRestriction> ARestriction);

 protected:
  using TRestriction::TRestriction;

  // Validates the child; "SubRestriction is missing." when ARequired and there is none.
  void ValidateChild(bool ARequired) const;
  // The child built under AParent, or null when there is none.
  MAPI::SRestriction* BuildChild(void* AParent) const;

 private:
  std::unique_ptr<TRestriction> FRestriction;
};

class TRestrictionNot final : public TRestrictionParent {
 public:
  TRestrictionNot() : TRestrictionParent(resNOT) {}

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;
};

// Matches a message when its recipient or attachment table has a row that matches the child.
class TRestrictionSub final : public TRestrictionParent {
 public:
  TRestrictionSub() : TRestrictionParent(resSUBRESTRICTION) {}

  // rsRecipient for PR_MESSAGE_RECIPIENTS, rsAttachment for any other table tag.
  TSubjRestriction GetSubObject() const;
  void SetSubObject(TSubjRestriction AValue);
  // The table's tag as MAPI gives it.
  ULONG GetSubObjectTag() const { return FSubObject; }
  void SetSubObjectTag(ULONG AValue) { FSubObject = AValue; }

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  ULONG FSubObject = MAPI::PR_MESSAGE_RECIPIENTS;
};

// Exchange's count restriction: at most Count of the rows that match the child (MS-OXCDATA 2.12.12).
class TRestrictionCount final : public TRestrictionParent {
 public:
  TRestrictionCount() : TRestrictionParent(resCOUNT) {}

  ULONG GetCount() const { return FCount; }
  void SetCount(ULONG AValue) { FCount = AValue; }

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  ULONG FCount = 0;
};

// One property value carried by a comment or annotation node.
struct TRestrictionTaggedValue {
  ULONG PropTag = 0;
  TValue Value;
};

// COMMENT and ANNOTATION: property values that annotate an optional child (MS-OXCDATA 2.12.11);
// the child alone decides what matches. Outlook keeps the wording of its rule conditions here.
class TRestrictionTagged : public TRestrictionParent {
 public:
  const std::vector<TRestrictionTaggedValue>& GetValues() const { return FValues; }
  void AddValue(ULONG APropTag, TValue AValue);

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 protected:
  using TRestrictionParent::TRestrictionParent;

 private:
  std::vector<TRestrictionTaggedValue> FValues;
};

class TRestrictionComment final : public TRestrictionTagged {
 public:
  TRestrictionComment() : TRestrictionTagged(resCOMMENT) {}
};

class TRestrictionAnnotation final : public TRestrictionTagged {
 public:
  TRestrictionAnnotation() : TRestrictionTagged(resANNOTATION) {}
};

// Text in a string property, or bytes in a binary one. The operand is Value on a PT_STRING8 or
// PT_UNICODE tag (sent as ANSI or UTF-16 text) and Bytes on a PT_BINARY tag; a tag of any other
// type, or an operand in the member the tag does not use, is refused at conversion. Multi-valued
// tags are matched by their single-valued type.
class TRestrictionContent : public TRestriction {
 public:
  TRestrictionContent() : TRestriction(resCONTENT) {}

  using TRestriction::GetPropTag;
  using TRestriction::SetPropTag;
  // The MAPI fuzzy level: FL_SUBSTRING or FL_PREFIX in the low bits, FL_IGNORECASE,
  // FL_IGNORENONSPACE and FL_LOOSE above.
  ULONG GetFuzzyLevel() const { return FFuzzyLevel; }
  void SetFuzzyLevel(ULONG AValue) { FFuzzyLevel = AValue; }
  // Neither substring nor prefix; setting false changes nothing.
  bool GetFullString() const;
  void SetFullString(bool AValue);
  bool GetSubString() const;
  void SetSubString(bool AValue);
  bool GetPrefix() const;
  void SetPrefix(bool AValue);
  bool GetIgnoreCase() const;
  void SetIgnoreCase(bool AValue);
  bool GetIgnoreNonSpace() const;
  void SetIgnoreNonSpace(bool AValue);
  bool GetLoose() const;
  void SetLoose(bool AValue);
  const std::wstring& GetValue() const { return FValue; }
  void SetValue(std::wstring AValue) { FValue = std::move(AValue); }
  const TBytes& GetBytes() const { return FBytes; }
  void SetBytes(TBytes AValue) { FBytes = std::move(AValue); }

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  void SetFlag(ULONG AFlag, bool AValue);

  ULONG FFuzzyLevel = 0;
  std::wstring FValue;
  TBytes FBytes;
};

// A property compared with a value. A multi-valued tag is compared with one value of its base type.
class TRestrictionProperty : public TRestriction {
 public:
  TRestrictionProperty() : TRestriction(resPROPERTY) {}

  using TRestriction::GetPropTag;
  using TRestriction::GetRelation;
  using TRestriction::SetPropTag;
  using TRestriction::SetRelation;
  const TValue& GetValue() const { return FValue; }
  void SetValue(TValue AValue) { FValue = std::move(AValue); }

  void Validate() const override;
  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  TValue FValue;
};

// Two properties of the same object compared with each other.
class TRestrictionCompare : public TRestriction {
 public:
  TRestrictionCompare() : TRestriction(resCOMPAREPROPS) {}

  using TRestriction::GetRelation;
  using TRestriction::SetRelation;
  ULONG GetPropTag1() const { return FPropTag; }
  void SetPropTag1(ULONG AValue) { FPropTag = AValue; }
  ULONG GetPropTag2() const { return FPropTag2; }
  void SetPropTag2(ULONG AValue) { FPropTag2 = AValue; }

  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  ULONG FPropTag2 = 0;
};

// A property's bits under a mask, all zero (BMR_EQZ) or not (BMR_NEZ).
class TRestrictionBitMask : public TRestriction {
 public:
  TRestrictionBitMask() : TRestriction(resBITMASK) {}

  using TRestriction::GetPropTag;
  using TRestriction::SetPropTag;
  ULONG GetMask() const { return FMask; }
  void SetMask(ULONG AValue) { FMask = AValue; }
  bool GetEqualToZero() const { return FRelation == MAPI::BMR_EQZ; }
  void SetEqualToZero(bool AValue) { FRelation = AValue ? MAPI::BMR_EQZ : MAPI::BMR_NEZ; }

  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  ULONG FMask = 0;
};

// The size of a property in bytes compared with Size.
class TRestrictionSize : public TRestriction {
 public:
  TRestrictionSize() : TRestriction(resSIZE) {}

  using TRestriction::GetPropTag;
  using TRestriction::GetRelation;
  using TRestriction::SetPropTag;
  using TRestriction::SetRelation;
  ULONG GetSize() const { return FSize; }
  void SetSize(ULONG AValue) { FSize = AValue; }

  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;

 private:
  ULONG FSize = 0;
};

// The property is there.
class TRestrictionExist : public TRestriction {
 public:
  TRestrictionExist() : TRestriction(resEXIST) {}

  using TRestriction::GetPropTag;
  using TRestriction::SetPropTag;

  void FillRestriction(void* AParent, MAPI::SRestriction& ADest) const override;
};

// A node of AType with its defaults. Raises EMAPIError for a value outside the enumeration.
std::unique_ptr<TRestriction> NewRestriction(TRestrictionType AType);

// The tree as an SRestriction in MAPI memory; null for a null node. Without AParent the result is
// one root block (MAPIAllocateBuffer) with everything below linked to it: the caller frees it with
// one MAPIFreeBuffer. With AParent every block is linked to AParent and goes when it is freed.
// Every refusal is raised before anything is allocated.
[[nodiscard]] MAPI::SRestriction* RestrictionToMAPI(const TRestriction* ARestriction, void* AParent);

// A deep copy of an SRestriction of any MAPI type, allocated as RestrictionToMAPI allocates; null for
// null. A nil pointer in the source is copied as nil. Raises "Cannot build restriction." for a type
// MAPI does not define or a property value that cannot be copied, before anything is allocated.
[[nodiscard]] MAPI::SRestriction* CopyRestriction(const MAPI::SRestriction* ASource, void* AParent);

// A new tree read from an SRestriction, owned by the caller; null for null. Independent of the MAPI
// memory it was read from. Raises EMAPIError for a type MAPI does not define.
std::unique_ptr<TRestriction> RestrictionFromMAPI(const MAPI::SRestriction* ARestriction);

std::unique_ptr<TRestrictionProperty> NewPropertyRestriction(ULONG APropTag, TRestrictionRelation ARelation,
                                                             TValue AValue);
std::unique_ptr<TRestrictionProperty> NewEqualRestriction(ULONG APropTag, TValue AValue);
// Substring or full-string match of AValue, ignoring case when AIgnoreCase.
std::unique_ptr<TRestrictionContent> NewContentRestriction(ULONG APropTag, std::wstring AValue, bool ASubString,
                                                           bool AIgnoreCase);

}  // namespace Corvane
