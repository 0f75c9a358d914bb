// A message's attachments. TMAPIAttachment wraps one opened IAttach: typed readers, its content as a
// stream, an embedded message or an OLE storage, and its OLE object. TMAPIAttachments lists a
// message's attachment numbers once and opens each attachment on first use; it adds, deletes and
// finds attachments and lists those the body shows at a position.
#pragma once

#include "Corvane.Common.Holders.h"
#include "Corvane.Common.Types.h"
#include "Corvane.PropertyObj.h"
#include "Corvane.Streams.h"
#include "Shared.Ole.Objects.h"

#include <objidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class TMAPIAttachment : public TMAPIProperty {
 public:
  explicit TMAPIAttachment(MAPI::IAttach* AAttach);
  // An attachment opened by its number: the number is its ID, so nothing is read to make it.
  TMAPIAttachment(MAPI::IAttach* AAttach, int32_t ANumber);
  ~TMAPIAttachment() override;

  MAPI::IAttach* GetMAPIObject() override;

  // A missing property reads as 0, false or empty.
  int32_t GetAttachNum();
  // PR_ATTACH_FILENAME_W, else PR_ATTACH_LONG_FILENAME_W.
  std::wstring GetFileName();
  // PR_ATTACH_LONG_FILENAME_W, else PR_ATTACH_FILENAME_W.
  std::wstring GetLongFileName();
  // amNoAttachment for a value outside the known methods.
  TAttMethod GetMethod();
  uint32_t GetSize();
  std::wstring GetMimeTag();
  std::wstring GetContentID();
  bool GetHidden();
  // PR_RENDERING_POSITION, or -1 without one.
  int32_t GetRenderingPosition();
  bool IsFile();
  bool IsEmbeddedMessage();
  bool IsOLE();

  Shared::TOleObjectFormat OleFormat();
  Shared::TOleObjectInfo OleInfo();
  // The picture of PR_ATTACH_RENDERING; empty without one.
  Shared::TOlePicture RenderingPicture();
  // An OLE object's own picture, else RenderingPicture.
  Shared::TOlePicture BodyPicture();

  // PR_ATTACH_DATA_BIN into AStream from position 0; AStream ends where the data ends and is left at 0.
  void SaveToStream(TStream& AStream);
  std::unique_ptr<TMemoryStream> OpenAsStream();
  // PR_ATTACH_DATA_OBJ as a message (kept: the same object every time).
  MAPI::IMessage* OpenAsMessage();
  // PR_ATTACH_DATA_OBJ as a storage (kept: the same object every time).
  IStorage* OpenOleStorage();
  // The OLE object as a file: OLE 1 bytes, or a compound file of the storage. MAPI_E_INVALID_TYPE
  // when the attachment holds no OLE object.
  void SaveOleObject(const std::wstring& AFileName);
  // Writes a packager object's file; false (nothing written) when there is none or it is a link.
  bool SavePackageContent(const std::wstring& AFileName);

 private:
  MAPI::IAttach* Attach() { return static_cast<MAPI::IAttach*>(RequireObject()); }

  TComPtr<MAPI::IMessage> FEmbeddedMessage;
  TComPtr<IStorage> FOleStorage;
};

class TMAPIAttachments {
 public:
  // Keeps AMessage and reads its attachment numbers. A message without an attachment table has
  // no attachments.
  explicit TMAPIAttachments(MAPI::IMessage* AMessage);
  ~TMAPIAttachments();
  TMAPIAttachments(const TMAPIAttachments&) = delete;
  TMAPIAttachments& operator=(const TMAPIAttachments&) = delete;

  int GetCount() const { return static_cast<int>(FNums.size()); }
  // Opened on first use; owned by the collection. MAPI_E_NOT_FOUND outside 0..Count-1.
  TMAPIAttachment* GetItem(int Index);
  // Reads the numbers again. Wrappers handed out before stay valid until the collection is destroyed.
  void Reload();
  // Frees every wrapper made so far (they are invalid afterwards); the numbers stay.
  void Reset();

  // A by-value attachment; each saves the attachment, not the message, and returns the last
  // attachment of the reloaded list.
  TMAPIAttachment* Add(const std::wstring& AFileName);
  TMAPIAttachment* Add(TStream& AStream, const std::wstring& ADisplayName, const std::wstring& AContentId);
  TMAPIAttachment* AddOleObject(const std::wstring& AFileName, uint32_t ARenderingPosition, bool AAsIcon,
                                bool AAsPackage);
  TMAPIAttachment* AddOleObjectFromStorage(IStorage* AStorage, uint32_t ARenderingPosition,
                                           const std::wstring& ADisplayName);
  // The hidden embedded-message attachment of a recurrence exception, owned by the caller and not
  // saved: fill and save AEmbeddedMessage, then save the attachment, then Reload.
  std::unique_ptr<TMAPIAttachment> AddExceptionAttachment(TComPtr<MAPI::IMessage>& AEmbeddedMessage);
  void Delete(int Index);
  // The first attachment whose content id matches (see SameContentID); nullptr when none does or
  // AContentId is empty.
  TMAPIAttachment* FindByContentID(const std::wstring& AContentId);
  // The attachments the body shows, by rendering position (ties in table order).
  std::vector<Shared::TBodyAttachment> BodyAttachments();

 private:
  void ReadAttachNums();
  void CheckIndex(int Index) const;
  // Reload, then the last item: AAttach when it is the new attachment ANumber.
  TMAPIAttachment* ReloadWithNew(MAPI::IAttach* AAttach, ULONG ANumber);

  TComPtr<MAPI::IMessage> FMessage;
  std::vector<int32_t> FNums;
  std::vector<std::unique_ptr<TMAPIAttachment>> FItems;
  std::vector<std::unique_ptr<TMAPIAttachment>> FRetired;
};

// A content id as compared: trimmed, without "cid:", percent-decoded, without angle brackets.
std::wstring NormalizeContentID(const std::wstring& AContentId);
// False when A normalises to empty; otherwise the normalised ids compared ignoring ASCII case.
bool SameContentID(const std::wstring& A, const std::wstring& B);
// Hidden entries and those without a position dropped, the rest by position, ties keeping their order.
std::vector<Shared::TBodyAttachment> SelectBodyAttachments(std::vector<Shared::TBodyAttachment> AEntries);
// The title of a body attachment from its attachment-table row (columns PR_ATTACH_METHOD,
// PR_ATTACH_RENDERING and the three names), for one that holds no OLE object, has no rendering and
// whose names the row shows whole (Unicode). False, AEntry's title undefined, when it is to be opened.
bool BodyAttachmentFromRow(const MAPI::SRow& ARow, Shared::TBodyAttachment& AEntry);

// AStream's bytes from position 0 into AIStream (its position restored afterwards). A write that
// reports nothing written raises STG_E_WRITEFAULT.
void CopyStreamToIStream(TStream& AStream, IStream* AIStream);
// AIStream from its start to its end into AStream at its position; a failed read raises.
void CopyIStreamToStream(IStream* AIStream, TStream& AStream);
// A named stream of AStorage; empty when it is absent or larger than 256 MiB.
Shared::TBytes ReadStorageStream(IStorage* AStorage, const std::wstring& AName);
// Embeds AFileName into AStorage through OLE (OleCreateFromFile), as an icon or drawn; gives the
// object's class and full user type.
HRESULT CreateOleObjectFromFile(const std::wstring& AFileName, IStorage* AStorage, bool AAsIcon, GUID& AClassId,
                                std::wstring& ATitle);

}  // namespace Corvane
