// Record-like access to all properties of one MAPI object: TMAPIPropFields lists the tags and hands
// out one TMAPIPropField per property; a field loads its value lazily, converts it, keeps changes
// until Update and moves large values through a stream; TMAPIMultiValue reads and writes the
// elements of a multi-valued field.
#pragma once

#include "Corvane.Base.h"
#include "Corvane.PropUtils.h"
#include "Corvane.Value.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIPropFields;
class TMAPIMultiValue;

class TMAPIPropField : public TMAPIBase {
 public:
  // AObject may be null when an owner list supplies the object.
  TMAPIPropField(ULONG APropTag, MAPI::IMAPIProp* AObject);
  ~TMAPIPropField() override;

  ULONG GetPropTag() const { return FPropTag; }
  ULONG GetPropType() const { return FPropTag & 0xFFFF; }
  ULONG GetPropID() const { return FPropTag >> 16; }
  bool GetIsMultiValued() const { return (FPropTag & 0x1000) != 0; }
  bool GetIsNamed() const { return GetPropID() > 0x7FFF; }
  bool GetModified() const { return FModified; }
  bool GetNotFound() const { return FNotFound; }

  // The GUID of a named field's name, asked once; null for other fields or an id without a name.
  const GUID* GetPropSetID();
  // The catalog name of a named field; empty when unknown.
  std::wstring GetPidName();
  // PidName, "$%.8X" of a named tag without catalog name, else the tag's catalog name.
  std::wstring GetPropName();
  // "$%.4X" of a numeric name, the string of a string name; empty otherwise.
  std::wstring GetCustomName();

  std::wstring GetAsString();
  void SetAsString(const std::wstring& AValue);
  bool GetAsBoolean();
  void SetAsBoolean(bool AValue);
  LONG GetAsInteger();
  void SetAsInteger(LONG AValue);
  int64_t GetAsInt64();
  void SetAsInt64(int64_t AValue);
  float GetAsSingle();
  void SetAsSingle(float AValue);
  double GetAsDouble();
  void SetAsDouble(double AValue);
  TCurrency GetAsCurrency();
  void SetAsCurrency(TCurrency AValue);
  TDateTime GetAsDateTime();
  void SetAsDateTime(TDateTime AValue);
  GUID GetAsGUID();
  void SetAsGUID(const GUID& AValue);
  TBytes GetAsBytes();
  void SetAsBytes(const TBytes& AValue);
  TValue GetValue();
  void SetValue(const TValue& AValue);
  // The loaded value (null when it is held in a stream).
  const MAPI::SPropValue* GetRawData();
  TMAPIMultiValue& GetMV();

  // Marks the property for deletion; nothing is sent before Update.
  void Delete();
  // Sends the pending change; APermanent saves the object too.
  void Update(bool APermanent);
  // The stored value, read through a stream, into AStream; the bytes copied.
  int64_t SaveToStream(IStream* AStream);
  // AStream, from its start, written into the property through a stream; the bytes written.
  int64_t LoadFromStream(IStream* AStream);

 protected:
  EMAPIError ErrorFor(HRESULT ACode) override;

 private:
  friend class TMAPIPropFields;
  friend class TMAPIMultiValue;

  MAPI::IMAPIProp* Object() const;
  MAPI::IMAPIProp* RequireObject() const;
  TCodePageFacts& Facts();
  void CheckAccessibleType() const;
  void Load();
  void LoadInto(ULONG ATag, ULONG AFlags);
  void LoadStream(ULONG ATag);
  // A new zero-filled value of the field's tag, its payloads to be linked under it.
  MAPI::SPropValue& NewEmptyValue();
  void MarkChanged();
  void WriteStream(const TBytes& ABytes);
  void SendValue();
  [[noreturn]] void RaiseFieldType() const;
  [[noreturn]] void RaiseAs(const wchar_t* ATypeWord) const;
  void RequireSettableType() const;
  // The element count as TMAPIMultiValue sees it.
  ULONG ValueCount();

  ULONG FPropTag;
  TMAPIBuffer<MAPI::MAPINAMEID*> FMAPINAMEID;
  bool FNameAsked = false;
  TMAPIBuffer<MAPI::SPropValue> FPropValue;
  std::optional<TBytes> FPropStream;
  bool FNotFound = false;
  std::unique_ptr<TMAPIMultiValue> FMAPIMultiValue;
  bool FModified = false;
  bool FDelete = false;
  bool FUpdate = false;
  int32_t FIndex = -1;
  std::unique_ptr<TCodePageFacts> FFacts;
};

class TMAPIMultiValue : public TMAPIBase {
 public:
  explicit TMAPIMultiValue(TMAPIPropField* AField);

  ULONG GetCount();
  TValue GetValue(ULONG AIndex);
  void SetValue(ULONG AIndex, const TValue& AValue);
  LONG GetAsInteger(ULONG AIndex);
  void SetAsInteger(ULONG AIndex, LONG AValue);
  int64_t GetAsInt64(ULONG AIndex);
  void SetAsInt64(ULONG AIndex, int64_t AValue);
  float GetAsSingle(ULONG AIndex);
  void SetAsSingle(ULONG AIndex, float AValue);
  double GetAsDouble(ULONG AIndex);
  void SetAsDouble(ULONG AIndex, double AValue);
  TCurrency GetAsCurrency(ULONG AIndex);
  void SetAsCurrency(ULONG AIndex, TCurrency AValue);
  GUID GetAsGUID(ULONG AIndex);
  void SetAsGUID(ULONG AIndex, const GUID& AValue);
  TDateTime GetAsDateTime(ULONG AIndex);
  void SetAsDateTime(ULONG AIndex, TDateTime AValue);
  std::wstring GetAsString(ULONG AIndex);
  void SetAsString(ULONG AIndex, const std::wstring& AValue);
  TBytes GetAsBytes(ULONG AIndex);
  void SetAsBytes(ULONG AIndex, const TBytes& AValue);
  // Removes one element; the last one (or a single value) marks the whole field for deletion.
  void Delete(ULONG AIndex);

 private:
  TMAPIPropField& Field() const { return *FField; }
  // The element AIndex as a single value of the element type; raises for a bad index.
  MAPI::SPropValue Element(ULONG AIndex);
  // The slot of element AIndex for writing (AIndex = Count appends); raises for a bad index.
  void* Slot(ULONG AIndex);
  // A new value with ACount elements: the old ones in order without ASkip, the rest zero.
  void Rebuild(ULONG ACount, ULONG ASkip);
  // Whether the field is multi-valued (its value loaded); raises for an index beyond the elements
  // (Count itself allowed for writing) or other than 0 on a single-valued field.
  bool CheckIndex(ULONG AIndex, bool AForWriting);
  void RequireElementType(std::initializer_list<ULONG> ATypes, const wchar_t* ATypeWord) const;

  TMAPIPropField* FField;
};

class TMAPIPropFields : public TMAPIBase {
 public:
  // AObject may be null: the list is then empty and its fields have no object.
  explicit TMAPIPropFields(MAPI::IMAPIProp* AObject);
  ~TMAPIPropFields() override;

  ULONG GetCount();
  std::vector<ULONG> GetTags();
  // Any field made so far has a change that is not sent.
  bool GetModified() const;
  // Null outside 0 .. Count - 1.
  TMAPIPropField* GetItem(LONG AIndex);
  // The field listed with the tag's property id (any type), or null.
  TMAPIPropField* GetItemOf(ULONG APropTag);
  TMAPIPropField* GetItemOfNamed(const TValue& ANameID, const GUID& APropSetID);
  // Position of the first listed tag with the same property id, or -1.
  LONG IndexOf(ULONG APropTag);
  bool PropExists(ULONG APropTag);
  bool PropExists(const TValue& ANameID, const GUID& APropSetID, ULONG& APropTag);
  // Reads the tag list again on next use. Fields handed out before stay valid (unlisted) until
  // the list is destroyed.
  void Refresh();
  TMAPIPropField* AddNew(ULONG APropTag);
  // Resolves (creating) the name and adds the field of that id with APropType.
  TMAPIPropField* AddNew(const TValue& ANameID, const GUID& APropSetID, ULONG APropType);
  // Deletes the property at once and saves the object.
  void Delete(ULONG APropTag);
  // Sends every pending field change in list order, then saves the object.
  void SaveChanges();

 protected:
  EMAPIError ErrorFor(HRESULT ACode) override;

 private:
  friend class TMAPIPropField;

  MAPI::IMAPIProp* Object() const { return static_cast<MAPI::IMAPIProp*>(FMAPIObject.get()); }
  void ReadTags();
  TCodePageFacts& Facts();

  ULONG FCount = 0;
  bool FUpdateNeed = true;
  std::vector<std::unique_ptr<TMAPIPropField>> FList;
  TMAPIBuffer<MAPI::SPropTagArray> FPropTagArray;
  std::vector<ULONG> FTagArray;
  // The field made for each listed position, or null.
  std::vector<TMAPIPropField*> FItems;
  // Fields unlisted by Refresh, kept so that pointers handed out stay valid.
  std::vector<std::unique_ptr<TMAPIPropField>> FRetired;
  std::unique_ptr<TCodePageFacts> FFacts;
};

}  // namespace Corvane
