#include "Corvane.Container.h"

#include "Corvane.Folder.h"
#include "Corvane.Message.h"
#include "Corvane.PropUtils.h"
#include "MAPIMacros.h"

#include <algorithm>

namespace Corvane {

using namespace MAPI;

ULONG AccessLevelToFlags(TAccessLevel AAccess) {
  switch (AAccess) {
    case alReadOnly: return 0;
    case alReadWrite: return MAPI_MODIFY;
    case alBestAccess: return MAPI_BEST_ACCESS;
  }
  return 0;
}

const IID* ObjTypeToInterface(TMAPIObjType AType) {
  switch (AType) {
    case omSTORE: return &IID_IMsgStore;
    case omFOLDER: return &IID_IMAPIFolder;
    case omABCONT: return &IID_IABContainer;
    case omMESSAGE: return &IID_IMessage;
    case omMAILUSER: return &IID_IMailUser;
    case omDISTLIST: return &IID_IDistList;
    case omUndefined:
    case omADDRBOOK:
    case omATTACH:
    case omPROFSECT:
    case omSTATUS:
    case omSESSION:
    case omFORMINFO: return nullptr;
  }
  return nullptr;
}

TMAPIObjType MAPIObjTypeToObjType(ULONG AObjType) {
  switch (AObjType) {
    case MAPI_STORE:
    case MAPI_FOLDER:
    case MAPI_ABCONT:
    case MAPI_MESSAGE:
    case MAPI_MAILUSER:
    case MAPI_DISTLIST: return static_cast<TMAPIObjType>(AObjType);
    default: return omUndefined;
  }
}

HRESULT OpenWithRetry(const std::function<HRESULT(ULONG AFlags)>& AOpen, ULONG AFlags) {
  HRESULT result = AOpen(AFlags);
  if ((result == MAPI_E_UNKNOWN_FLAGS || result == MAPI_E_FAILONEPROVIDER) && (AFlags & MAPI_NO_CACHE)) {
    AFlags &= ~MAPI_NO_CACHE;
    result = AOpen(AFlags);
  }
  if (result == E_ACCESSDENIED && (AFlags & MAPI_MODIFY)) {
    AFlags &= ~MAPI_MODIFY;
    result = AOpen(AFlags);
  }
  if (result == E_ACCESSDENIED && (AFlags & MAPI_BEST_ACCESS)) {
    AFlags &= ~MAPI_BEST_ACCESS;
    result = AOpen(AFlags);
  }
  return result;
}

std::unique_ptr<TMAPIProperty> CreateMAPIWrapper(IUnknown* AObject, ULONG AObjType) {
  if (AObjType == MAPI_FOLDER) {
    TComPtr<IMAPIFolder> folder;
    if (AObject != nullptr &&
        SUCCEEDED(AObject->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(folder.put()))))
      return std::make_unique<TMAPIFolder>(folder.get());
  } else if (AObjType == MAPI_MESSAGE) {
    TComPtr<IMessage> message;
    if (AObject != nullptr && SUCCEEDED(AObject->QueryInterface(IID_IMessage, reinterpret_cast<void**>(message.put()))))
      return std::make_unique<TMAPIMessage>(message.get());
  } else {
    // Address-book objects stay plain property objects until their own classes exist.
    TComPtr<IMAPIProp> prop;
    if (AObject != nullptr && SUCCEEDED(AObject->QueryInterface(IID_IMAPIProp, reinterpret_cast<void**>(prop.put()))))
      return std::make_unique<TMAPIProperty>(prop.get());
  }
  throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_OBJECT);
}

TMAPITableRowField* RowValueOf(TMAPITableRow& ARow, ULONG ATag) {
  if (!ARow.PropExists(ATag)) return nullptr;
  TMAPITableRowField& field = ARow.GetMAPITableFieldOf(ATag);
  return field.GetPropTag() == ATag ? &field : nullptr;
}

TBytes RowBytesOf(TMAPITableRow& ARow, ULONG ATag) {
  const TMAPITableRowField* field = RowValueOf(ARow, ATag);
  return field ? field->GetAsBytes() : TBytes{};
}

std::wstring RowTextOf(TMAPITableRow& ARow, ULONG AWideTag) {
  const TMAPITableRowField* field = RowValueOf(ARow, AWideTag);
  if (field == nullptr) field = RowValueOf(ARow, CHANGE_PROP_TYPE(AWideTag, PT_STRING8));
  return field ? field->GetAsString() : std::wstring();
}

bool RowFlagOf(TMAPITableRow& ARow, ULONG ATag) {
  const TMAPITableRowField* field = RowValueOf(ARow, ATag);
  return field && field->GetAsBoolean();
}

std::wstring TrimBlanks(const std::wstring& AText) {
  size_t first = 0, last = AText.size();
  while (first < last && AText[first] <= L' ') ++first;
  while (last > first && AText[last - 1] <= L' ') --last;
  return AText.substr(first, last - first);
}

bool SameTextAscii(const std::wstring& A, const std::wstring& B) {
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

// ---- TMAPIContainer -----------------------------------------------------------------------------

TMAPIContainer::TMAPIContainer(IMAPIContainer* AContainer) : TMAPIProperty(AContainer) {}

std::unique_ptr<TMAPITable> TMAPIContainer::CreateContentsTable(IMAPITable* ATable) {
  return std::make_unique<TMAPITable>(ATable);
}

std::unique_ptr<TMAPITable> TMAPIContainer::CreateHierarchyTable(IMAPITable* ATable) {
  return std::make_unique<TMAPITable>(ATable);
}

TComPtr<IMAPITable> TMAPIContainer::OpenTable(bool AHierarchy, ULONG AFlags, bool& AUnicode) {
  IMAPIContainer* container = Container();
  TComPtr<IMAPITable> table;
  auto open = [&](ULONG AOpenFlags) {
    return AHierarchy ? container->GetHierarchyTable(AOpenFlags, table.put())
                      : container->GetContentsTable(AOpenFlags, table.put());
  };
  hr = open(AFlags);
  AUnicode = true;
  if (hr == MAPI_E_BAD_CHARWIDTH || hr == MAPI_E_UNKNOWN_FLAGS) {
    AUnicode = false;
    hr = open(AFlags & ~MAPI_UNICODE);
  }
  Check(hr);
  return table;
}

TComPtr<IMAPITable> TMAPIContainer::OpenContentsTable(TContentsType AType, bool& AUnicode) {
  ULONG flags = MAPI_UNICODE;
  switch (AType) {
    case ctRegular: break;
    case ctAssociated: flags |= MAPI_ASSOCIATED; break;
    case ctSoftDeleted:
    case ctFreeBusy: flags |= SHOW_SOFT_DELETES; break;
  }
  return OpenTable(false, flags, AUnicode);
}

TComPtr<IMAPITable> TMAPIContainer::OpenHierarchyTable(bool AConvDepth, bool ASoftDel, bool& AUnicode) {
  return OpenTable(true, MAPI_UNICODE | (AConvDepth ? CONVENIENT_DEPTH : 0) | (ASoftDel ? SHOW_SOFT_DELETES : 0),
                   AUnicode);
}

void TMAPIContainer::PrepareTable(TMAPITable& ATable, bool AUnicode, bool AString8Fix) {
  if (!AUnicode) {
    std::vector<ULONG> columns = ATable.GetColumnsTags();
    bool narrowed = false;
    for (ULONG& tag : columns) {
      const ULONG type = PROP_TYPE(tag);
      if (type != PT_UNICODE && type != PT_MV_UNICODE) continue;
      tag = CHANGE_PROP_TYPE(tag, type == PT_UNICODE ? PT_STRING8 : PT_MV_STRING8);
      narrowed = true;
    }
    if (narrowed) ATable.SetColumnsTags(columns);
  }
  IMAPIProp* object = Prop();
  if (object == nullptr) return;
  ATable.SetNameSource(object);
  LONG mask = 0;
  if (AString8Fix && TryReadPropInteger(object, PR_STORE_SUPPORT_MASK, mask) && !(mask & STORE_UNICODE_OK))
    ATable.SetString8Fix(true);
}

std::unique_ptr<TMAPITable> TMAPIContainer::GetContents(TContentsType ContentsType) {
  bool unicode = true;
  const TComPtr<IMAPITable> table = OpenContentsTable(ContentsType, unicode);
  std::unique_ptr<TMAPITable> result = CreateContentsTable(table.get());
  PrepareTable(*result, unicode, true);
  return result;
}

std::unique_ptr<TMAPITable> TMAPIContainer::GetHierarchy(bool ConvDepth, bool SoftDel) {
  bool unicode = true;
  const TComPtr<IMAPITable> table = OpenHierarchyTable(ConvDepth, SoftDel, unicode);
  std::unique_ptr<TMAPITable> result = CreateHierarchyTable(table.get());
  PrepareTable(*result, unicode, false);
  return result;
}

std::unique_ptr<TMAPIProperty> TMAPIContainer::GetObject(const TBytes& aEntryID, TMAPIObjType MAPIType,
                                                         TAccessLevel AccessLevel) {
  SetActive(true);
  if (!GetActive()) throw EMAPIError(L"NULL Interface.");
  switch (MAPIType) {
    case omUndefined:
    case omFOLDER:
    case omABCONT:
    case omMESSAGE:
    case omMAILUSER:
    case omDISTLIST: break;
    default: throw EMAPIError(L"Invalid Parameter.");
  }
  ULONG objType = 0;
  TComPtr<IUnknown> object;
  hr = OpenEntryWithRetry(Container(), aEntryID, ObjTypeToInterface(MAPIType), AccessLevelToFlags(AccessLevel), objType,
                          object);
  Check(hr);
  // A warning with an object is a usable object; a warning without one is a failure.
  if (!object) RaiseLastResult(MAPI_E_NOT_FOUND);
  std::unique_ptr<TMAPIProperty> wrapper = CreateMAPIWrapper(object.get(), objType);
  wrapper->SetOwner(this);
  wrapper->SetIMISession(FIMISession);
  wrapper->SetMAPISession(GetMAPISession().get());
  return wrapper;
}

}  // namespace Corvane
