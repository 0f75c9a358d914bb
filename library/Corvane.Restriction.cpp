#include "Corvane.Restriction.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Corvane {

using namespace MAPI;

namespace {

const wchar_t* const kSubRestrictionMissing = L"SubRestriction is missing.";
const wchar_t* const kCannotConvert = L"Cannot convert this value to a property.";
const wchar_t* const kCannotBuild = L"Cannot build restriction.";
const wchar_t* const kContentNotText = L"A content restriction needs a string or binary property.";
const wchar_t* const kContentOperand =
    L"A content restriction takes text for a string property and bytes for a binary one.";

EMAPIError UnknownType(ULONG AType) { return EMAPIError(L"Unknown restriction type " + std::to_wstring(AType) + L"."); }

// A restriction on a multi-valued property carries one value of the base type.
ULONG SingleValuedTag(ULONG ATag) { return ATag & ~MVI_FLAG; }

// One SRestriction filled by AFill (chain parent, destination): under AParent when given,
// otherwise a new root that AFill allocates under and that is freed again when AFill raises.
template <class TFill>
SRestriction* InNewChain(void* AParent, TFill AFill) {
  if (AParent != nullptr) {
    SRestriction* result = AllocateUnder<SRestriction>(AParent, 1);
    AFill(AParent, *result);
    return result;
  }
  TMAPIBuffer<SRestriction> root = NewMAPIRoot<SRestriction>();
  AFill(root.get(), *root.get());
  return root.release();
}

void Reset(SRestriction& ADest, TRestrictionType AType) {
  std::memset(&ADest, 0, sizeof(ADest));
  ADest.rt = AType;
}

// ---- Deep copy of an SRestriction -------------------------------------------------------------

void CheckCopyableValues(ULONG ACount, const SPropValue* AValues) {
  if (AValues == nullptr || ACount == 0) return;
  ULONG size = 0;
  if (FAILED(ScCountProps(static_cast<int>(ACount), const_cast<SPropValue*>(AValues), &size)))
    throw EMAPIError(kCannotBuild);
}

// Refuses a tree that holds a type MAPI does not define or a value ScCountProps refuses.
void CheckCopyable(const SRestriction* ASource) {
  if (ASource == nullptr) return;
  const auto& res = ASource->res;
  switch (ASource->rt) {
    case RES_AND:
    case RES_OR:
      // The two records share one layout.
      if (res.resAnd.lpRes != nullptr)
        for (ULONG i = 0; i < res.resAnd.cRes; ++i) CheckCopyable(&res.resAnd.lpRes[i]);
      return;
    case RES_NOT: return CheckCopyable(res.resNot.lpRes);
    case RES_SUBRESTRICTION: return CheckCopyable(res.resSub.lpRes);
    case RES_COUNT: return CheckCopyable(res.resCount.lpRes);
    case RES_COMMENT:
    case RES_ANNOTATION:
      CheckCopyableValues(res.resComment.cValues, res.resComment.lpProp);
      return CheckCopyable(res.resComment.lpRes);
    case RES_CONTENT: return CheckCopyableValues(1, res.resContent.lpProp);
    case RES_PROPERTY: return CheckCopyableValues(1, res.resProperty.lpProp);
    case RES_COMPAREPROPS:
    case RES_BITMASK:
    case RES_SIZE:
    case RES_EXIST: return;
  }
  throw EMAPIError(kCannotBuild);
}

// The values measured with ScCountProps and copied with ScCopyProps into one block under AParent.
SPropValue* CopyPropValues(ULONG ACount, const SPropValue* AValues, void* AParent) {
  if (AValues == nullptr || ACount == 0) return nullptr;
  auto* values = const_cast<SPropValue*>(AValues);
  ULONG size = 0;
  if (FAILED(ScCountProps(static_cast<int>(ACount), values, &size))) throw EMAPIError(kCannotBuild);
  auto* block = AllocateUnder<uint8_t>(AParent, size);
  if (FAILED(ScCopyProps(static_cast<int>(ACount), values, block, nullptr))) throw EMAPIError(kCannotBuild);
  return reinterpret_cast<SPropValue*>(block);
}

void CopyInto(const SRestriction& ASource, SRestriction& ADest, void* AParent);

SRestriction* CopyChildren(ULONG ACount, const SRestriction* AChildren, void* AParent) {
  if (AChildren == nullptr || ACount == 0) return nullptr;
  SRestriction* copies = AllocateUnder<SRestriction>(AParent, ACount);
  for (ULONG i = 0; i < ACount; ++i) CopyInto(AChildren[i], copies[i], AParent);
  return copies;
}

void CopyInto(const SRestriction& ASource, SRestriction& ADest, void* AParent) {
  ADest = ASource;  // rt and every number; the pointers are replaced below
  const auto& from = ASource.res;
  auto& to = ADest.res;
  switch (ASource.rt) {
    case RES_AND: to.resAnd.lpRes = CopyChildren(from.resAnd.cRes, from.resAnd.lpRes, AParent); return;
    case RES_OR: to.resOr.lpRes = CopyChildren(from.resOr.cRes, from.resOr.lpRes, AParent); return;
    case RES_NOT: to.resNot.lpRes = CopyChildren(1, from.resNot.lpRes, AParent); return;
    case RES_SUBRESTRICTION: to.resSub.lpRes = CopyChildren(1, from.resSub.lpRes, AParent); return;
    case RES_COUNT: to.resCount.lpRes = CopyChildren(1, from.resCount.lpRes, AParent); return;
    case RES_COMMENT:
      to.resComment.lpRes = CopyChildren(1, from.resComment.lpRes, AParent);
      to.resComment.lpProp = CopyPropValues(from.resComment.cValues, from.resComment.lpProp, AParent);
      return;
    case RES_ANNOTATION:
      to.resAnnotation.lpRes = CopyChildren(1, from.resAnnotation.lpRes, AParent);
      to.resAnnotation.lpProp = CopyPropValues(from.resAnnotation.cValues, from.resAnnotation.lpProp, AParent);
      return;
    case RES_CONTENT: to.resContent.lpProp = CopyPropValues(1, from.resContent.lpProp, AParent); return;
    case RES_PROPERTY: to.resProperty.lpProp = CopyPropValues(1, from.resProperty.lpProp, AParent); return;
    case RES_COMPAREPROPS:
    case RES_BITMASK:
    case RES_SIZE:
    case RES_EXIST: return;
  }
  throw EMAPIError(kCannotBuild);  // CheckCopyable admits no other type
}

// ---- Reading an SRestriction ------------------------------------------------------------------

template <class TList, class TRecord>
std::unique_ptr<TRestriction> ListFromMAPI(const TRecord& ARecord) {
  auto node = std::make_unique<TList>();
  if (ARecord.lpRes != nullptr)
    for (ULONG i = 0; i < ARecord.cRes; ++i) node->Add(RestrictionFromMAPI(&ARecord.lpRes[i]));
  return node;
}

template <class TNode, class TRecord>
std::unique_ptr<TRestriction> TaggedFromMAPI(const TRecord& ARecord) {
  auto node = std::make_unique<TNode>();
  if (ARecord.lpProp != nullptr)
    for (ULONG i = 0; i < ARecord.cValues; ++i)
      node->AddValue(ARecord.lpProp[i].ulPropTag, PropToValue(&ARecord.lpProp[i], nullptr));
  node->Add(RestrictionFromMAPI(ARecord.lpRes));
  return node;
}

std::unique_ptr<TRestriction> ContentFromMAPI(const SContentRestriction& ARecord) {
  auto node = std::make_unique<TRestrictionContent>();
  node->SetPropTag(ARecord.ulPropTag);
  node->SetFuzzyLevel(ARecord.ulFuzzyLevel);
  node->SetValue(PropToString(ARecord.lpProp));
  if (ARecord.lpProp != nullptr && PROP_TYPE(ARecord.lpProp->ulPropTag) == PT_BINARY)
    node->SetBytes(BinaryToBytes(ARecord.lpProp->Value.bin));
  return node;
}

TRestrictionRelation LowByte(ULONG ARelop) { return static_cast<TRestrictionRelation>(ARelop & 0xFF); }

}  // namespace

// ---- TRestriction -----------------------------------------------------------------------------

SRestriction* TRestriction::BuildRestriction(void* AParent) const {
  Validate();
  return InNewChain(AParent, [this](void* AChain, SRestriction& ADest) { FillRestriction(AChain, ADest); });
}

// ---- AND, OR ----------------------------------------------------------------------------------

TRestriction& TRestrictionList::Add(TRestrictionType AType) {
  FList.push_back(NewRestriction(AType));
  return *FList.back();
}

int TRestrictionList::Add(std::unique_ptr<TRestriction> ARestriction) {
  if (!ARestriction) return -1;
  FList.push_back(std::move(ARestriction));
  return GetCount() - 1;
}

int TRestrictionList::Remove(const TRestriction* ARestriction) {
  const auto found = std::find_if(FList.begin(), FList.end(),
                                  [ARestriction](const auto& AItem) { return AItem.get() == ARestriction; });
  if (found == FList.end()) return -1;
  const auto index = static_cast<int>(found - FList.begin());
  FList.erase(found);
  return index;
}

TRestriction& TRestrictionList::GetItem(int AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount())
    throw std::out_of_range("List index out of bounds (" + std::to_string(AIndex) + ")");
  return *FList[static_cast<size_t>(AIndex)];
}

void TRestrictionList::Validate() const {
  if (FList.size() < 2) throw EMAPIError(kSubRestrictionMissing);
  for (const auto& item : FList) item->Validate();
}

void TRestrictionList::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  const auto count = static_cast<ULONG>(FList.size());
  SRestriction* children = AllocateUnder<SRestriction>(AParent, count);
  for (ULONG i = 0; i < count; ++i) FList[i]->FillRestriction(AParent, children[i]);
  if (GetResType() == resAND)
    ADest.res.resAnd = SAndRestriction{count, children};
  else
    ADest.res.resOr = SOrRestriction{count, children};
}

// ---- Nodes with one child ---------------------------------------------------------------------

TRestriction& TRestrictionParent::Add(TRestrictionType AType) {
  FRestriction.reset();
  FRestriction = NewRestriction(AType);
  return *FRestriction;
}

void TRestrictionParent::Add(std::unique_ptr<TRestriction> ARestriction) { FRestriction = std::move(ARestriction); }

void TRestrictionParent::ValidateChild(bool ARequired) const {
  if (FRestriction) return FRestriction->Validate();
  if (ARequired) throw EMAPIError(kSubRestrictionMissing);
}

SRestriction* TRestrictionParent::BuildChild(void* AParent) const {
  if (!FRestriction) return nullptr;
  SRestriction* child = AllocateUnder<SRestriction>(AParent, 1);
  FRestriction->FillRestriction(AParent, *child);
  return child;
}

void TRestrictionNot::Validate() const { ValidateChild(true); }

void TRestrictionNot::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resNot = SNotRestriction{0, BuildChild(AParent)};
}

TSubjRestriction TRestrictionSub::GetSubObject() const {
  return FSubObject == PR_MESSAGE_RECIPIENTS ? rsRecipient : rsAttachment;
}

void TRestrictionSub::SetSubObject(TSubjRestriction AValue) {
  FSubObject = AValue == rsRecipient ? PR_MESSAGE_RECIPIENTS : PR_MESSAGE_ATTACHMENTS;
}

void TRestrictionSub::Validate() const { ValidateChild(true); }

void TRestrictionSub::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resSub = SSubRestriction{FSubObject, BuildChild(AParent)};
}

void TRestrictionCount::Validate() const { ValidateChild(true); }

void TRestrictionCount::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resCount = SCountRestriction{FCount, BuildChild(AParent)};
}

void TRestrictionTagged::AddValue(ULONG APropTag, TValue AValue) {
  FValues.push_back(TRestrictionTaggedValue{APropTag, std::move(AValue)});
}

void TRestrictionTagged::Validate() const {
  for (const auto& value : FValues)
    if (!CanValueToPropRaw(value.Value, PROP_TYPE(value.PropTag))) throw EMAPIError(kCannotConvert);
  ValidateChild(false);
}

void TRestrictionTagged::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  const auto count = static_cast<ULONG>(FValues.size());
  SPropValue* values = count != 0 ? AllocateUnder<SPropValue>(AParent, count) : nullptr;
  for (ULONG i = 0; i < count; ++i) {
    values[i].ulPropTag = FValues[i].PropTag;
    if (!ValueToProp(FValues[i].Value, values[i], AParent, nullptr)) throw EMAPIError(kCannotConvert);
  }
  SRestriction* child = BuildChild(AParent);
  if (GetResType() == resCOMMENT)
    ADest.res.resComment = SCommentRestriction{count, child, values};
  else
    ADest.res.resAnnotation = SAnnotationRestriction{count, child, values};
}

// ---- Leaves -----------------------------------------------------------------------------------

bool TRestrictionContent::GetFullString() const { return (FFuzzyLevel & (FL_SUBSTRING | FL_PREFIX)) == 0; }

void TRestrictionContent::SetFullString(bool AValue) {
  if (AValue) FFuzzyLevel &= ~(FL_SUBSTRING | FL_PREFIX);
}

bool TRestrictionContent::GetSubString() const { return (FFuzzyLevel & FL_SUBSTRING) != 0; }

void TRestrictionContent::SetSubString(bool AValue) {
  if (AValue) FFuzzyLevel &= ~FL_PREFIX;
  SetFlag(FL_SUBSTRING, AValue);
}

bool TRestrictionContent::GetPrefix() const { return (FFuzzyLevel & FL_PREFIX) != 0; }

void TRestrictionContent::SetPrefix(bool AValue) {
  if (AValue) FFuzzyLevel &= ~FL_SUBSTRING;
  SetFlag(FL_PREFIX, AValue);
}

bool TRestrictionContent::GetIgnoreCase() const { return (FFuzzyLevel & FL_IGNORECASE) != 0; }
void TRestrictionContent::SetIgnoreCase(bool AValue) { SetFlag(FL_IGNORECASE, AValue); }
bool TRestrictionContent::GetIgnoreNonSpace() const { return (FFuzzyLevel & FL_IGNORENONSPACE) != 0; }
void TRestrictionContent::SetIgnoreNonSpace(bool AValue) { SetFlag(FL_IGNORENONSPACE, AValue); }
bool TRestrictionContent::GetLoose() const { return (FFuzzyLevel & FL_LOOSE) != 0; }
void TRestrictionContent::SetLoose(bool AValue) { SetFlag(FL_LOOSE, AValue); }

void TRestrictionContent::SetFlag(ULONG AFlag, bool AValue) {
  if (AValue)
    FFuzzyLevel |= AFlag;
  else
    FFuzzyLevel &= ~AFlag;
}

// The operand is always text or bytes: on any other type it would be read as another member of
// the value union. An operand left in the member the tag does not use would be lost, and the empty
// one sent instead matches everything.
void TRestrictionContent::Validate() const {
  switch (PROP_TYPE(SingleValuedTag(FPropTag))) {
    case PT_STRING8:
    case PT_UNICODE:
      if (!FBytes.empty()) throw EMAPIError(kContentOperand);
      return;
    case PT_BINARY:
      if (!FValue.empty()) throw EMAPIError(kContentOperand);
      return;
    default: throw EMAPIError(kContentNotText);
  }
}

void TRestrictionContent::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  SPropValue* value = AllocateUnder<SPropValue>(AParent, 1);
  value->ulPropTag = SingleValuedTag(FPropTag);
  const TValue operand = PROP_TYPE(value->ulPropTag) == PT_BINARY ? TValue(FBytes) : TValue(FValue);
  if (!ValueToPropRaw(operand, *value, AParent)) throw EMAPIError(kCannotBuild);
  ADest.res.resContent = SContentRestriction{FFuzzyLevel, FPropTag, value};
}

void TRestrictionProperty::Validate() const {
  if (!CanValueToPropRaw(FValue, PROP_TYPE(SingleValuedTag(FPropTag)))) throw EMAPIError(kCannotConvert);
}

void TRestrictionProperty::FillRestriction(void* AParent, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  SPropValue* value = AllocateUnder<SPropValue>(AParent, 1);
  value->ulPropTag = SingleValuedTag(FPropTag);
  if (!ValueToProp(FValue, *value, AParent, nullptr)) throw EMAPIError(kCannotConvert);
  ADest.res.resProperty = SPropertyRestriction{FRelation, FPropTag, value};
}

void TRestrictionCompare::FillRestriction(void*, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resCompareProps = SComparePropsRestriction{FRelation, FPropTag, FPropTag2};
}

void TRestrictionBitMask::FillRestriction(void*, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resBitMask = SBitMaskRestriction{FRelation, FPropTag, FMask};
}

void TRestrictionSize::FillRestriction(void*, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resSize = SSizeRestriction{FRelation, FPropTag, FSize};
}

void TRestrictionExist::FillRestriction(void*, SRestriction& ADest) const {
  Reset(ADest, GetResType());
  ADest.res.resExist = SExistRestriction{0, FPropTag, 0};
}

// ---- Functions of the unit --------------------------------------------------------------------

std::unique_ptr<TRestriction> NewRestriction(TRestrictionType AType) {
  switch (AType) {
    case resAND: return std::make_unique<TRestrictionAnd>();
    case resOR: return std::make_unique<TRestrictionOr>();
    case resNOT: return std::make_unique<TRestrictionNot>();
    case resCONTENT: return std::make_unique<TRestrictionContent>();
    case resPROPERTY: return std::make_unique<TRestrictionProperty>();
    case resCOMPAREPROPS: return std::make_unique<TRestrictionCompare>();
    case resBITMASK: return std::make_unique<TRestrictionBitMask>();
    case resSIZE: return std::make_unique<TRestrictionSize>();
    case resEXIST: return std::make_unique<TRestrictionExist>();
    case resSUBRESTRICTION: return std::make_unique<TRestrictionSub>();
    case resCOMMENT: return std::make_unique<TRestrictionComment>();
    case resCOUNT: return std::make_unique<TRestrictionCount>();
    case resANNOTATION: return std::make_unique<TRestrictionAnnotation>();
  }
  throw UnknownType(AType);
}

SRestriction* RestrictionToMAPI(const TRestriction* ARestriction, void* AParent) {
  return ARestriction != nullptr ? ARestriction->BuildRestriction(AParent) : nullptr;
}

SRestriction* CopyRestriction(const SRestriction* ASource, void* AParent) {
  if (ASource == nullptr) return nullptr;
  CheckCopyable(ASource);
  return InNewChain(AParent, [ASource](void* AChain, SRestriction& ADest) { CopyInto(*ASource, ADest, AChain); });
}

std::unique_ptr<TRestriction> RestrictionFromMAPI(const SRestriction* ARestriction) {
  if (ARestriction == nullptr) return nullptr;
  const auto& res = ARestriction->res;
  switch (ARestriction->rt) {
    case RES_AND: return ListFromMAPI<TRestrictionAnd>(res.resAnd);
    case RES_OR: return ListFromMAPI<TRestrictionOr>(res.resOr);
    case RES_NOT: {
      auto node = std::make_unique<TRestrictionNot>();
      node->Add(RestrictionFromMAPI(res.resNot.lpRes));
      return node;
    }
    case RES_CONTENT: return ContentFromMAPI(res.resContent);
    case RES_PROPERTY:
      return NewPropertyRestriction(res.resProperty.ulPropTag, LowByte(res.resProperty.relop),
                                    PropToValue(res.resProperty.lpProp, nullptr));
    case RES_COMPAREPROPS: {
      auto node = std::make_unique<TRestrictionCompare>();
      node->SetRelation(LowByte(res.resCompareProps.relop));
      node->SetPropTag1(res.resCompareProps.ulPropTag1);
      node->SetPropTag2(res.resCompareProps.ulPropTag2);
      return node;
    }
    case RES_BITMASK: {
      auto node = std::make_unique<TRestrictionBitMask>();
      node->SetPropTag(res.resBitMask.ulPropTag);
      node->SetMask(res.resBitMask.ulMask);
      node->SetEqualToZero(res.resBitMask.relBMR == BMR_EQZ);
      return node;
    }
    case RES_SIZE: {
      auto node = std::make_unique<TRestrictionSize>();
      node->SetRelation(LowByte(res.resSize.relop));
      node->SetPropTag(res.resSize.ulPropTag);
      node->SetSize(res.resSize.cb);
      return node;
    }
    case RES_EXIST: {
      auto node = std::make_unique<TRestrictionExist>();
      node->SetPropTag(res.resExist.ulPropTag);
      return node;
    }
    case RES_SUBRESTRICTION: {
      auto node = std::make_unique<TRestrictionSub>();
      node->SetSubObjectTag(res.resSub.ulSubObject);
      node->Add(RestrictionFromMAPI(res.resSub.lpRes));
      return node;
    }
    case RES_COMMENT: return TaggedFromMAPI<TRestrictionComment>(res.resComment);
    case RES_COUNT: {
      auto node = std::make_unique<TRestrictionCount>();
      node->SetCount(res.resCount.ulCount);
      node->Add(RestrictionFromMAPI(res.resCount.lpRes));
      return node;
    }
    case RES_ANNOTATION: return TaggedFromMAPI<TRestrictionAnnotation>(res.resAnnotation);
  }
  throw UnknownType(ARestriction->rt);
}

std::unique_ptr<TRestrictionProperty> NewPropertyRestriction(ULONG APropTag, TRestrictionRelation ARelation,
                                                             TValue AValue) {
  auto node = std::make_unique<TRestrictionProperty>();
  node->SetPropTag(APropTag);
  node->SetRelation(ARelation);
  node->SetValue(std::move(AValue));
  return node;
}

std::unique_ptr<TRestrictionProperty> NewEqualRestriction(ULONG APropTag, TValue AValue) {
  return NewPropertyRestriction(APropTag, prEqual, std::move(AValue));
}

std::unique_ptr<TRestrictionContent> NewContentRestriction(ULONG APropTag, std::wstring AValue, bool ASubString,
                                                           bool AIgnoreCase) {
  auto node = std::make_unique<TRestrictionContent>();
  node->SetPropTag(APropTag);
  node->SetValue(std::move(AValue));
  if (ASubString)
    node->SetSubString(true);
  else
    node->SetFullString(true);
  node->SetIgnoreCase(AIgnoreCase);
  return node;
}

}  // namespace Corvane
