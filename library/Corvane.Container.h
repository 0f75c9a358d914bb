// TMAPIContainer: the common base of folders and address-book containers. It opens the contents
// and hierarchy tables and child objects by entry identifier. The unit also holds the helpers the
// session shares: open flags by access level, interface by object type, the open-with-retry rule
// and the wrapper factory.
#pragma once

#include "Corvane.PropertyObj.h"
#include "Corvane.Table.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvane {

enum TContentsType : uint8_t { ctRegular = 0, ctAssociated = 1, ctSoftDeleted = 2, ctFreeBusy = 3 };

// alReadOnly 0, alReadWrite MAPI_MODIFY, alBestAccess MAPI_BEST_ACCESS.
ULONG AccessLevelToFlags(TAccessLevel AAccess);
// The interface OpenEntry is asked for; null (no interface) for the types without one.
const IID* ObjTypeToInterface(TMAPIObjType AType);
// The MAPI object types the library wraps keep their number; everything else is omUndefined.
TMAPIObjType MAPIObjTypeToObjType(ULONG AObjType);

// Runs AOpen with AFlags and retries as providers need it: without MAPI_NO_CACHE when that flag is
// refused (MAPI_E_UNKNOWN_FLAGS, MAPI_E_FAILONEPROVIDER), then on E_ACCESSDENIED without
// MAPI_MODIFY, then without MAPI_BEST_ACCESS. The result of the last call.
HRESULT OpenWithRetry(const std::function<HRESULT(ULONG AFlags)>& AOpen, ULONG AFlags);

// OpenEntry of a session, a store or a container with the retry rule. An empty AEntryID is passed
// as none.
template <class TIntf>
HRESULT OpenEntryWithRetry(TIntf* AIntf, const TBytes& AEntryID, const IID* AInterface, ULONG AFlags, ULONG& AObjType,
                           TComPtr<IUnknown>& AObject) {
  const ULONG cb = static_cast<ULONG>(AEntryID.size());
  auto* id = AEntryID.empty() ? nullptr : reinterpret_cast<MAPI::LPENTRYID>(const_cast<uint8_t*>(AEntryID.data()));
  return OpenWithRetry(
      [&](ULONG AOpenFlags) {
        AObjType = 0;
        return AIntf->OpenEntry(cb, id, AInterface, AOpenFlags, &AObjType, AObject.put());
      },
      AFlags);
}

// The library's wrapper for an opened object of MAPI type AObjType: TMAPIFolder for folders,
// TMAPIMessage for messages, TMAPIProperty for everything else. Raises MAPI_E_INVALID_OBJECT when
// AObject does not answer the interface of its type.
std::unique_ptr<TMAPIProperty> CreateMAPIWrapper(IUnknown* AObject, ULONG AObjType);

// A table row's value of exactly ATag, or null (also for an error value).
TMAPITableRowField* RowValueOf(TMAPITableRow& ARow, ULONG ATag);
TBytes RowBytesOf(TMAPITableRow& ARow, ULONG ATag);
// The text of a PT_UNICODE tag, or of its PT_STRING8 twin in a table without Unicode; empty otherwise.
std::wstring RowTextOf(TMAPITableRow& ARow, ULONG AWideTag);
// Whether the row has ATag (PT_BOOLEAN) and it is true.
bool RowFlagOf(TMAPITableRow& ARow, ULONG ATag);

// AText without leading and trailing blanks (control characters and spaces), as names are compared.
std::wstring TrimBlanks(const std::wstring& AText);
// Equal ignoring the case of the letters A to Z.
bool SameTextAscii(const std::wstring& A, const std::wstring& B);

class TMAPIContainer : public TMAPIProperty {
 public:
  explicit TMAPIContainer(MAPI::IMAPIContainer* AContainer);

  // The wrappers of the tables; subclasses give their own table classes.
  virtual std::unique_ptr<TMAPITable> CreateContentsTable(MAPI::IMAPITable* ATable);
  virtual std::unique_ptr<TMAPITable> CreateHierarchyTable(MAPI::IMAPITable* ATable);
  // New table wrappers; the caller owns them.
  virtual std::unique_ptr<TMAPITable> GetContents(TContentsType ContentsType);
  virtual std::unique_ptr<TMAPITable> GetHierarchy(bool ConvDepth, bool SoftDel);

  // Opens a child (an empty aEntryID: the container itself) and wraps it; the caller owns it.
  std::unique_ptr<TMAPIProperty> GetObject(const TBytes& aEntryID, TMAPIObjType MAPIType, TAccessLevel AccessLevel);

 protected:
  MAPI::IMAPIContainer* Container() { return static_cast<MAPI::IMAPIContainer*>(RequireObject()); }
  // The raw tables, Unicode first; AUnicode tells whether the provider took MAPI_UNICODE.
  TComPtr<MAPI::IMAPITable> OpenContentsTable(TContentsType AType, bool& AUnicode);
  TComPtr<MAPI::IMAPITable> OpenHierarchyTable(bool AConvDepth, bool ASoftDel, bool& AUnicode);
  // The name source (and for contents tables the 8-bit repair) of a new table. A table without
  // Unicode is asked for the 8-bit forms of its text columns: it has no others.
  void PrepareTable(TMAPITable& ATable, bool AUnicode, bool AString8Fix);

 private:
  TComPtr<MAPI::IMAPITable> OpenTable(bool AHierarchy, ULONG AFlags, bool& AUnicode);
};

}  // namespace Corvane
