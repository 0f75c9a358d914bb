// The OLE side of attachments: what object an attachment holds and its picture, saving the object or
// a packaged file, adding OLE objects from a file or a storage, and the attachments a body shows.
#include "Corvane.Attachment.h"

#include "Corvane.PropUtils.h"
#include "MAPIMacros.h"
#include "Shared.Util.FileNames.h"
#include "Shared.Util.SystemMessage.h"

#include <ole2.h>

#include <algorithm>
#include <unordered_map>

namespace Corvane {

using namespace MAPI;

namespace {

// The OLE 2 storage tag of MS-OXCMSG 2.2.2.13 (PidTagAttachTag).
const TBytes kOleStorageTag = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x03, 0x0A, 0x03, 0x02, 0x01};
constexpr uint64_t kMaxStorageStream = 0x10000000;  // larger streams are not read into memory
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// The compound file of a storage: AStorage copied into a new one in memory, as its bytes.
TBytes CompoundFileOf(IStorage* AStorage, TMAPIBase& AOwner) {
  TComPtr<ILockBytes> memory;
  TComPtr<IStorage> copy;
  HRESULT result = ::CreateILockBytesOnHGlobal(nullptr, TRUE, memory.put());
  if (result == S_OK)
    result = ::StgCreateDocfileOnILockBytes(memory.get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                            copy.put());
  if (result == S_OK) result = AStorage->CopyTo(0, nullptr, nullptr, copy.get());
  if (result == S_OK) result = copy->Commit(STGC_DEFAULT);
  copy.reset();  // the compound file is complete once its storage is closed
  STATSTG stat{};
  HGLOBAL global = nullptr;
  if (result == S_OK) result = memory->Stat(&stat, STATFLAG_NONAME);
  if (result == S_OK) result = ::GetHGlobalFromILockBytes(memory.get(), &global);
  if (result != S_OK) AOwner.RaiseLastResult(result);
  const auto* bytes = static_cast<const uint8_t*>(::GlobalLock(global));
  if (!bytes) AOwner.RaiseLastResult(E_OUTOFMEMORY);
  TBytes content(bytes, bytes + stat.cbSize.QuadPart);
  ::GlobalUnlock(global);
  return content;
}

Shared::TOleStreamReader StreamsOf(IStorage* AStorage) {
  return [AStorage](const std::wstring& AName) { return ReadStorageStream(AStorage, AName); };
}

// Closes an OLE object without saving when it goes out of scope.
class TOleObjectCloser {
 public:
  explicit TOleObjectCloser(IOleObject* AObject) : FObject(AObject) {}
  TOleObjectCloser(const TOleObjectCloser&) = delete;
  TOleObjectCloser& operator=(const TOleObjectCloser&) = delete;
  ~TOleObjectCloser() { FObject->Close(OLECLOSE_NOSAVE); }

 private:
  IOleObject* FObject;
};

// Caches the file's icon as the object's iconic presentation.
HRESULT CacheFileIcon(const TComPtr<IOleObject>& AObject, const std::wstring& AFileName) {
  TComPtr<IOleCache> cache;
  if (FAILED(AObject.QueryInterface(IID_IOleCache, cache))) return E_NOINTERFACE;
  FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
  DWORD connection = 0;
  HRESULT hr = cache->Cache(&format, ADVF_PRIMEFIRST, &connection);
  if (FAILED(hr)) return hr;
  std::wstring path = AFileName;
  const HGLOBAL icon = ::OleGetIconOfFile(path.data(), TRUE);
  if (!icon) return E_FAIL;
  STGMEDIUM medium{};
  medium.tymed = TYMED_MFPICT;
  medium.hMetaFilePict = icon;
  hr = cache->SetData(&format, &medium, TRUE);
  if (FAILED(hr)) ::ReleaseStgMedium(&medium);
  return hr;
}

// Fills a running object's presentation cache from its data; failures leave the cache as it is.
void UpdateDrawnCache(const TComPtr<IOleObject>& AObject) {
  if (FAILED(::OleRun(AObject.get()))) return;
  TComPtr<IOleCache2> cache;
  TComPtr<IDataObject> data;
  if (SUCCEEDED(AObject.QueryInterface(IID_IOleCache2, cache)) &&
      SUCCEEDED(AObject.QueryInterface(IID_IDataObject, data)))
    cache->UpdateCache(data.get(), UPDFCACHE_ALL, nullptr);
}

// Method, tag, position, shown, and the storage copied in; then the title (the storage's user type
// when ATitle is empty) and the attachment saved.
void FillOleAttachment(IAttach* AAttach, IStorage* AStorage, uint32_t ARenderingPosition, const std::wstring& ATitle) {
  WritePropInteger(AAttach, PR_ATTACH_METHOD, ATTACH_OLE);
  WritePropBytes(AAttach, PR_ATTACH_TAG, kOleStorageTag);
  WritePropInteger(AAttach, PR_RENDERING_POSITION, static_cast<LONG>(ARenderingPosition));
  WritePropBoolean(AAttach, PR_ATTACHMENT_HIDDEN, false);
  {
    TComPtr<IStorage> target;
    MAPICheck(AAttach, AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IStorage, 0, MAPI_CREATE | MAPI_MODIFY,
                                             reinterpret_cast<LPUNKNOWN*>(target.put())));
    MAPICheck(AStorage->CopyTo(0, nullptr, nullptr, target.get()));
    MAPICheck(target->Commit(STGC_DEFAULT));
  }
  std::wstring title = ATitle;
  if (title.empty()) title = Shared::CompObjUserType(ReadStorageStream(AStorage, L"\001CompObj"));
  if (!title.empty()) WritePropString(AAttach, PR_DISPLAY_NAME_W, title);
  MAPICheck(AAttach, AAttach->SaveChanges(KEEP_OPEN_READWRITE));
}

// ---- Attachment-table rows --------------------------------------------------------------------
// A table may cut long text and binary columns (text to 255 characters, binaries most often to 255
// bytes, else 510; MS-OXCDATA 2.8.2) or answer an error such as MAPI_E_NOT_ENOUGH_MEMORY for them:
// only PT_ERROR with MAPI_E_NOT_FOUND says that the attachment has no such property.

// Text at least this long may have been cut by the table.
constexpr size_t kTableTextCut = 255;

// The cell of ARow for the property ATag names (any type), or null.
const SPropValue* RowCell(const SRow& ARow, ULONG ATag) {
  for (ULONG i = 0; i < ARow.cValues; ++i)
    if (PROP_ID(ARow.lpProps[i].ulPropTag) == PROP_ID(ATag)) return &ARow.lpProps[i];
  return nullptr;
}

// The cell of ARow holding a value of exactly ATag, or null (absent, an error or another type).
const SPropValue* CellOf(const SRow& ARow, ULONG ATag) {
  const SPropValue* cell = RowCell(ARow, ATag);
  return cell && cell->ulPropTag == ATag ? cell : nullptr;
}

bool IsAbsent(const SRow& ARow, ULONG ATag) {
  const SPropValue* cell = RowCell(ARow, ATag);
  return cell && PROP_TYPE(cell->ulPropTag) == PT_ERROR && cell->Value.err == MAPI_E_NOT_FOUND;
}

// A text as the attachment itself gives it (empty when absent); false when only the attachment can tell.
bool RowText(const SRow& ARow, ULONG ATag, std::wstring& AText) {
  AText.clear();
  if (IsAbsent(ARow, ATag)) return true;
  const SPropValue* cell = CellOf(ARow, ATag);
  if (!cell || !cell->Value.lpszW) return false;
  AText = cell->Value.lpszW;
  return AText.size() < kTableTextCut;
}

}  // namespace

// ---- TMAPIAttachment ------------------------------------------------------------------------------

Shared::TOleObjectFormat TMAPIAttachment::OleFormat() {
  if (!IsOLE()) return Shared::oofNone;
  try {
    OpenOleStorage();
    return Shared::oofOle2;
  } catch (const EMAPIError&) {
    // Not a storage: OLE 1 objects keep their bytes in PR_ATTACH_DATA_BIN.
    return IsPropExists(PR_ATTACH_DATA_BIN) ? Shared::oofOle1 : Shared::oofNone;
  }
}

Shared::TOleObjectInfo TMAPIAttachment::OleInfo() {
  const Shared::TOleObjectFormat format = OleFormat();
  if (format == Shared::oofOle1) {
    TMemoryStream content;
    SaveToStream(content);
    return Shared::OleInfoFromOle1(content.Bytes());
  }
  if (format == Shared::oofOle2) {
    IStorage* storage = OpenOleStorage();
    STATSTG stat{};
    MAPICheck(storage->Stat(&stat, STATFLAG_NONAME));
    return Shared::OleInfoFromStorage(stat.clsid, StreamsOf(storage));
  }
  return {};
}

Shared::TOlePicture TMAPIAttachment::RenderingPicture() {
  return Shared::PictureFromRendering(GetAsBytes(PR_ATTACH_RENDERING));
}

Shared::TOlePicture TMAPIAttachment::BodyPicture() {
  if (IsOLE()) {
    Shared::TOlePicture picture = OleInfo().Picture;
    if (!picture.IsEmpty()) return picture;
  }
  return RenderingPicture();
}

void TMAPIAttachment::SaveOleObject(const std::wstring& AFileName) {
  const Shared::TOleObjectFormat format = OleFormat();
  if (format == Shared::oofNone) throw EMAPIError::CreateMAPI(Attach(), MAPI_E_INVALID_TYPE);
  if (format == Shared::oofOle1) {
    SaveFileAside(AFileName, [this](TStream& AFile) { SaveToStream(AFile); });
    return;
  }
  const TBytes content = CompoundFileOf(OpenOleStorage(), *this);
  SaveFileAside(AFileName, [&content](TStream& AFile) { AFile.Write(content.data(), content.size()); });
}

bool TMAPIAttachment::SavePackageContent(const std::wstring& AFileName) {
  const Shared::TOlePackage package = OleInfo().Package;
  if (!package.Present || package.IsLink) return false;
  SaveFileAside(AFileName, [&package](TStream& AFile) {
    if (!package.Data.empty()) AFile.Write(package.Data.data(), package.Data.size());
  });
  return true;
}

// ---- TMAPIAttachments -----------------------------------------------------------------------------

TMAPIAttachment* TMAPIAttachments::AddOleObjectFromStorage(IStorage* AStorage, uint32_t ARenderingPosition,
                                                           const std::wstring& ADisplayName) {
  if (!AStorage || !FMessage) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  ULONG number = 0;
  TComPtr<IAttach> attach;
  MAPICheck(FMessage.get(), FMessage->CreateAttach(nullptr, 0, &number, attach.put()));
  try {
    FillOleAttachment(attach.get(), AStorage, ARenderingPosition, ADisplayName);
  } catch (...) {
    attach.reset();
    FMessage->DeleteAttach(number, 0, nullptr, 0);  // the half-made attachment goes; the error is what counts
    throw;
  }
  attach.reset();
  Reload();
  return GetItem(GetCount() - 1);
}

TMAPIAttachment* TMAPIAttachments::AddOleObject(const std::wstring& AFileName, uint32_t ARenderingPosition,
                                                bool AAsIcon, bool AAsPackage) {
  if (::GetFileAttributesW(AFileName.c_str()) == INVALID_FILE_ATTRIBUTES)
    throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_FOUND);
  TComPtr<ILockBytes> memory;
  MAPICheck(::CreateILockBytesOnHGlobal(nullptr, TRUE, memory.put()));
  TComPtr<IStorage> storage;
  MAPICheck(::StgCreateDocfileOnILockBytes(memory.get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                           storage.put()));
  GUID classId{};
  std::wstring title;
  if (AAsPackage) {
    MAPICheck(Shared::WritePackageStorage(AFileName, storage.get()));
    classId = Shared::CLSID_Package;
    title = L"Package";
  } else {
    MAPICheck(CreateOleObjectFromFile(AFileName, storage.get(), AAsIcon, classId, title));
  }
  if (classId == Shared::CLSID_Package) {
    Shared::TOlePackage package;
    if (Shared::ParsePackage(Shared::ReadOle10Native(ReadStorageStream(storage.get(), L"\001Ole10Native")), package))
      title = package.FileName();
  }
  if (title.empty()) title = Shared::ExtractFileName(AFileName);
  return AddOleObjectFromStorage(storage.get(), ARenderingPosition, title);
}

std::vector<Shared::TBodyAttachment> TMAPIAttachments::BodyAttachments() {
  std::vector<Shared::TBodyAttachment> entries;
  if (!FMessage) return entries;
  TComPtr<IMAPITable> table;
  if (FAILED(FMessage->GetAttachmentTable(0, table.put())) || !table) return entries;
  TMAPIBuffer<SPropTagArray> columns;
  MAPICheck(BuildPropTagArray({PR_ATTACH_NUM, PR_RENDERING_POSITION, PR_ATTACHMENT_HIDDEN, PR_ATTACH_METHOD,
                               PR_ATTACH_RENDERING, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_FILENAME_W, PR_DISPLAY_NAME_W},
                              columns.put()));
  TRowSet rows;
  MAPICheck(table.get(), HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put()));
  std::unordered_map<int32_t, const SRow*> rowOf;
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    const SPropValue* number = CellOf(row, PR_ATTACH_NUM);
    if (!number) continue;
    const SPropValue* position = CellOf(row, PR_RENDERING_POSITION);
    const SPropValue* hidden = CellOf(row, PR_ATTACHMENT_HIDDEN);
    Shared::TBodyAttachment& entry = entries.emplace_back();
    entry.AttachNumber = number->Value.l;
    entry.RenderingPosition = position ? static_cast<uint32_t>(position->Value.l) : kNoPosition;
    entry.Hidden = hidden && hidden->Value.b != 0;
    rowOf.try_emplace(entry.AttachNumber, &row);
  }
  entries = SelectBodyAttachments(std::move(entries));
  // The rows' texts are the attachments' own only where the store keeps Unicode.
  const bool rowTexts = !entries.empty() && SupportsUnicode(FMessage.get());
  for (Shared::TBodyAttachment& entry : entries) {
    const auto found = std::find(FNums.begin(), FNums.end(), entry.AttachNumber);
    if (found == FNums.end()) continue;
    const auto index = static_cast<size_t>(found - FNums.begin());
    // A wrapper already made may hold changes the table does not show yet.
    if (!FItems[index] && rowTexts && BodyAttachmentFromRow(*rowOf.at(entry.AttachNumber), entry)) continue;
    TMAPIAttachment* attachment = GetItem(static_cast<int>(index));
    entry.Title = attachment->GetLongFileName();
    if (entry.Title.empty()) entry.Title = attachment->GetDisplayName();
    if (attachment->IsOLE()) {
      Shared::TOleObjectInfo info = attachment->OleInfo();
      if (entry.Title.empty() && info.Package.Present) entry.Title = info.Package.FileName();
      if (entry.Title.empty()) entry.Title = info.UserType;
      entry.Picture = std::move(info.Picture);
    }
    if (entry.Picture.IsEmpty()) entry.Picture = attachment->RenderingPicture();
  }
  return entries;
}

// ---- Free functions -------------------------------------------------------------------------------

bool BodyAttachmentFromRow(const SRow& ARow, Shared::TBodyAttachment& AEntry) {
  const SPropValue* method = CellOf(ARow, PR_ATTACH_METHOD);
  const bool notOle = method ? method->Value.l != ATTACH_OLE : IsAbsent(ARow, PR_ATTACH_METHOD);
  if (!notOle || !IsAbsent(ARow, PR_ATTACH_RENDERING)) return false;
  // Long file name, else short file name, else display name.
  for (const ULONG tag : {PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_FILENAME_W, PR_DISPLAY_NAME_W}) {
    if (!RowText(ARow, tag, AEntry.Title)) return false;
    if (!AEntry.Title.empty()) return true;
  }
  return true;
}

std::vector<Shared::TBodyAttachment> SelectBodyAttachments(std::vector<Shared::TBodyAttachment> AEntries) {
  std::erase_if(AEntries, [](const Shared::TBodyAttachment& AEntry) {
    return AEntry.Hidden || AEntry.RenderingPosition == kNoPosition;
  });
  std::stable_sort(AEntries.begin(), AEntries.end(),
                   [](const Shared::TBodyAttachment& A, const Shared::TBodyAttachment& B) {
                     return A.RenderingPosition < B.RenderingPosition;
                   });
  return AEntries;
}

Shared::TBytes ReadStorageStream(IStorage* AStorage, const std::wstring& AName) {
  if (!AStorage) return {};
  TComPtr<IStream> stream;
  if (FAILED(AStorage->OpenStream(AName.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
    return {};
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxStorageStream) return {};
  Shared::TBytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  if (!bytes.empty() && FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) return {};
  bytes.resize(read);
  return bytes;
}

HRESULT CreateOleObjectFromFile(const std::wstring& AFileName, IStorage* AStorage, bool AAsIcon, GUID& AClassId,
                                std::wstring& ATitle) {
  if (!AStorage) return E_INVALIDARG;
  TComPtr<IOleObject> object;
  HRESULT hr = ::OleCreateFromFile(CLSID_NULL, AFileName.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                   AStorage, reinterpret_cast<void**>(object.put()));
  if (FAILED(hr)) return hr;
  const TOleObjectCloser closer(object.get());
  object->GetUserClassID(&AClassId);
  LPOLESTR userType = nullptr;
  if (SUCCEEDED(object->GetUserType(USERCLASSTYPE_FULL, &userType)) && userType) ATitle = userType;
  ::CoTaskMemFree(userType);
  if (AAsIcon) {
    hr = CacheFileIcon(object, AFileName);
    if (FAILED(hr)) return hr;
  } else {
    UpdateDrawnCache(object);
  }
  TComPtr<IPersistStorage> persist;
  if (FAILED(object.QueryInterface(IID_IPersistStorage, persist))) return E_NOINTERFACE;
  hr = ::OleSave(persist.get(), AStorage, TRUE);
  if (FAILED(hr)) return hr;
  persist->SaveCompleted(nullptr);
  return AStorage->Commit(STGC_DEFAULT);
}

}  // namespace Corvane
