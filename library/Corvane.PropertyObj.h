// TMAPIProperty: the wrapper of any IMAPIProp. Typed access to single properties by tag, the
// property list and enumeration, deletion, saving, access rights and named-property resolution.
#pragma once

#include "Corvane.Base.h"
#include "Corvane.Common.Sets.h"
#include "Corvane.Value.h"
#include "Shared.PropTags.Catalog.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIPropFields;

enum TAccessControl : uint8_t { acWrite, acRead, acDelete, acHierarchy, acContent, acAssociated };

using TAccessControlSet = TSmallSet<TAccessControl, uint8_t>;
// The rights of the MAPI_ACCESS_* bits of a PR_ACCESS value.
TAccessControlSet AccessControlsOf(ULONG AAccessBits);

enum TAccessLevel : uint8_t { alReadOnly = 0, alReadWrite = 1, alBestAccess = 2 };

// What a store supports, the STORE_* bits of PR_STORE_SUPPORT_MASK in bit order.
enum TStoreSupports : uint8_t {
  ssEntryIDUnique,
  ssReadOnly,
  ssSearchOK,
  ssModifyOK,
  ssCreateOK,
  ssAttachOK,
  ssOleOK,
  ssSubmitOK,
  ssNotifyOK,
  ssMVPropsOK,
  ssCategorizeOK,
  ssRtfOK,
  ssRestrictionOK,
  ssSortOK,
  ssPublicFolders,
  ssUncompressedRtf,
  ssHtmlOK,
  ssAnsiOK,
  ssUnicodeOK,
  ssLocalStore,
  ssItemProc,
  ssPusherOK,
  ssHasSearches
};
using TStoreSupportsSet = TSmallSet<TStoreSupports, uint32_t>;

// One property of EnumerateProps.
struct TMAPIPropInfo {
  ULONG Tag = 0;
  uint16_t PropType = 0;
  bool IsNamed = false;  // the property id is above 0x7FFF
  TValue Value;
};

// The name a TValue gives: MNID_STRING for text (pointing into ANameID), else MNID_ID of its ordinal.
MAPI::MAPINAMEID NameOfValue(const TValue& ANameID, const GUID& APropSetID);
// Whether AObject knows the name (GetIDsFromNames without create); APropTag: the tag with the
// property's actual type when AObject has a value, else 0. AHr: the last call's result.
bool NamedPropExists(MAPI::IMAPIProp* AObject, const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag,
                     HRESULT& AHr);

class TMAPIProperty : public TMAPIBase {
 public:
  // AObject may be null: the wrapper then opens its object from the session and entry ID on demand.
  explicit TMAPIProperty(MAPI::IMAPIProp* AObject);
  ~TMAPIProperty() override;

  TMAPIObjType GetMAPIObjType() override;
  // Activates the object instead of raising.
  void CheckMAPIObject(bool ARaise) override;
  virtual void ClearCaches();
  bool GetActive() const { return static_cast<bool>(FMAPIObject); }
  // true: opens the object when it can.
  virtual void SetActive(bool AValue);
  // The wrapped object, opened through the session from the entry ID when needed; null when it
  // cannot be opened (the failure is in hr).
  virtual MAPI::IMAPIProp* GetMAPIObject();
  // The entry ID (an attachment: its 4-byte attachment number).
  virtual TBytes GetID();
  virtual bool GetModified() const { return FModified; }
  // SaveChanges, keeping the object open for writing.
  virtual void Update();
  // Every property with its value; AStored gives date-times in UTC as stored. Empty on failure.
  virtual std::vector<TMAPIPropInfo> EnumerateProps(bool AStored);

  // Typed access. A missing property reads as empty, false or 0; a tag of a type the operation
  // does not take raises EMAPIError(E_INVALIDARG). Writes set Modified.
  std::wstring GetAsString(ULONG APropTag);
  void SetAsString(ULONG APropTag, const std::wstring& AValue);
  bool GetAsBoolean(ULONG APropTag);
  void SetAsBoolean(ULONG APropTag, bool AValue);
  LONG GetAsInteger(ULONG APropTag);
  void SetAsInteger(ULONG APropTag, LONG AValue);
  int64_t GetAsInt64(ULONG APropTag);
  void SetAsInt64(ULONG APropTag, int64_t AValue);
  float GetAsSingle(ULONG APropTag);
  void SetAsSingle(ULONG APropTag, float AValue);
  double GetAsDouble(ULONG APropTag);
  void SetAsDouble(ULONG APropTag, double AValue);
  TCurrency GetAsCurrency(ULONG APropTag);
  void SetAsCurrency(ULONG APropTag, TCurrency AValue);
  TDateTime GetAsDateTime(ULONG APropTag);
  void SetAsDateTime(ULONG APropTag, TDateTime AValue);
  GUID GetAsGUID(ULONG APropTag);
  void SetAsGUID(ULONG APropTag, const GUID& AValue);
  TBytes GetAsBytes(ULONG APropTag);
  void SetAsBytes(ULONG APropTag, const TBytes& AValue);
  std::vector<LONG> GetPropMVLong(ULONG APropTag);
  void SetPropMVLong(ULONG APropTag, const std::vector<LONG>& AValues);
  std::vector<TBytes> GetPropMVBinaryAsBytes(ULONG APropTag);
  void SetPropMVBinaryAsBytes(ULONG APropTag, const std::vector<TBytes>& AValues);
  std::vector<std::wstring> GetPropMVString(ULONG APropTag);
  // Null: nothing; an empty list deletes the property.
  void SetPropMVString(ULONG APropTag, const std::vector<std::wstring>* AStrings);
  // Any type, through PropToValue; empty for a missing property.
  TValue GetAsValue(ULONG APropTag);
  // PT_SYSTIME with or without the tag's time kind (without: UTC).
  TDateTime GetSysTime(ULONG APropTag, bool AUseTimeKind);
  void SetSysTime(ULONG APropTag, TDateTime AValue, bool AUseTimeKind);

  // Accessors behind the properties of subclasses.
  std::wstring GetDisplayName();
  void SetDisplayName(const std::wstring& AValue);
  TDateTime GetCreationTime();
  TDateTime GetLastModificationTime();
  TAccessControlSet GetAccess();
  TAccessLevel GetAccessLevel();
  // PR_STORE_SUPPORT_MASK of this object (stores, and the folders and messages in them), read once;
  // empty when the object does not report it.
  TStoreSupportsSet GetSupportMask();

  // The field list of this object, made on first use and kept until destruction.
  TMAPIPropFields& GetPropFields();

  // Every tag GetPropList reports; PropertyTags without PT_OBJECT, PT_ERROR and PT_NULL.
  std::vector<ULONG> AllPropertyTags();
  std::vector<ULONG> GetPropertyTags();
  bool IsPropExists(ULONG APropTag);
  // Whether the store knows the name (a string, or else an ordinal as numeric id) in APropSetID;
  // APropTag: the tag with the property's actual type when this object has it, else 0.
  bool IsPropExists(const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag);
  // Deleting an absent property succeeds.
  void DeleteProperty(ULONG APropTag);

  // Named properties of a per-set list of known ones, by the 0-based ordinal in that list.
  bool TryNamedTag(Shared::TKnownPropList AList, uint32_t AOrdinal, ULONG& ATag, bool ACreate);
  // With MAPI_CREATE; raises for an unknown ordinal or a name that cannot be created.
  ULONG NamedTag(Shared::TKnownPropList AList, uint32_t AOrdinal);
  // A numeric-id name in any set: without MAPI_CREATE, and with it (raising on failure).
  bool TryNamedTagById(const GUID& APropSet, uint32_t AId, ULONG APropType, ULONG& ATag);
  ULONG NamedTagById(const GUID& APropSet, uint32_t AId, ULONG APropType);
  // The tags of entries of the named-property catalog, resolved in one call.
  bool GetNamedList(const std::vector<Shared::TMAPINamedPropOrd>& ANamedProps, bool ACreate,
                    std::vector<ULONG>& APropTags);

 protected:
  EMAPIError ErrorFor(HRESULT ACode) override;
  // For a wrapper whose maker knows the ID already (an attachment's number): nothing is read.
  TMAPIProperty(MAPI::IMAPIProp* AObject, TBytes AID);
  MAPI::IMAPIProp* Prop() const { return static_cast<MAPI::IMAPIProp*>(FMAPIObject.get()); }
  // Activates the object; raises "NULL Interface." when there is none.
  MAPI::IMAPIProp* RequireObject();
  bool ResolveName(const MAPI::MAPINAMEID& AName, ULONG APropType, bool ACreate, ULONG& ATag);

  TBytes FEntryID;
  TBytes FParentEntryID, FStoreEntryID, FSignature, FRecordKey, FSearchKey, FProvider;
  TAccessControlSet FAccess;
  TAccessLevel FAccessLevel = alBestAccess;
  TStoreSupportsSet FSupportMask;
  bool FModified = false;
  bool FIsProxy = true;  // the object was handed in rather than opened by the wrapper
  std::unique_ptr<TMAPIPropFields> FMAPIPropFields;
};

}  // namespace Corvane
