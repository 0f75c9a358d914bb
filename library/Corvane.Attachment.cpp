/*
 * Wraps the attachments of a MAPI message and copies attachment data between COM IStreams and the
 * library's TStream. TMAPIAttachments reads the PR_ATTACH_NUM column of the attachment table into
 * FNums. FItems runs in parallel to FNums and holds the wrappers, each opened on first use. Both
 * vectors are rebuilt after adds and deletes, and wrappers displaced by a rebuild move to
 * FRetired. TMAPIAttachment reads typed properties and caches the embedded message and the OLE
 * storage it opens from PR_ATTACH_DATA_OBJ. Content ids are compared after normalisation, and a
 * failed IStream call raises EMAPIError.
 */
#include "Corvane.Attachment.h"

#include "Corvane.Common.Errors.h"
#include "Corvane.MsgUtils.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <algorithm>
#include <utility>

namespace Corvane {

using namespace MAPI;

namespace {

// The largest piece handed to one IStream::Write, and the buffer size when reading a TStream. For
// example, 200000 bytes are written as 65536, 65536, 65536 and 3392.
constexpr size_t kWriteBlock = 65536;
// Buffer size for each IStream::Read in CopyIStreamToStream.
constexpr ULONG kReadBlock = 8192;
// PR_ATTACHMENT_FLAGS of a recurrence exception (afException).
constexpr LONG kExceptionAttachment = 2;

// The message is the action, a colon and the MAPI text for AHr, and the HRESULT itself is kept in
// the error.
[[noreturn]] void RaiseStreamError(const wchar_t* AAction, HRESULT AHr) {
  throw EMAPIError::CreateMsg(std::wstring(AAction) + L": " + MAPIErrorText(AHr), AHr);
}

// PR_ATTACH_DATA_OBJ opened as AIid from AAttach; raises with the attachment's explanation.
template <class T>
TComPtr<T> OpenDataObject(IAttach* AAttach, const IID& AIid) {
  TComPtr<IUnknown> object;
  HRESULT result = AAttach->OpenProperty(PR_ATTACH_DATA_OBJ, &AIid, 0, 0, object.put());
  if (FAILED(result)) throw EMAPIError::CreateMAPI(AAttach, result);
  TComPtr<T> typed;
  // An OpenProperty that succeeds but yields no object is treated as MAPI_E_NO_SUPPORT, so that
  // case also raises instead of returning null.
  result = object ? object.QueryInterface(AIid, typed) : MAPI_E_NO_SUPPORT;
  if (FAILED(result)) throw EMAPIError::CreateMAPI(AAttach, result);
  return typed;
}

// Puts a stream back where it was, also when a copy fails half-way.
class TPositionKeeper {
 public:
  // The position is captured at construction, and the destructor restores it on every exit,
  // including when the copy threw.
  explicit TPositionKeeper(TStream& AStream) : FStream(AStream), FPosition(AStream.GetPosition()) {}
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  ~TPositionKeeper() {
    // Letting an exception escape a destructor that runs during unwinding would call
    // std::terminate, so restore errors are swallowed.
    try {
      FStream.SetPosition(FPosition);
    } catch (const Exception&) {
      // The copy's own outcome is what the caller learns about.
    }
  }

 private:
  TStream& FStream;
  uint64_t FPosition;
};

}  // namespace

// ---- TMAPIAttachment -----------------------------------------------------------------------------

TMAPIAttachment::TMAPIAttachment(IAttach* AAttach) : TMAPIProperty(AAttach) { FObjectType = omATTACH; }

TMAPIAttachment::TMAPIAttachment(IAttach* AAttach, int32_t ANumber)
    : TMAPIProperty(AAttach, BufferToBytes(sizeof(ANumber), &ANumber)) {
  FObjectType = omATTACH;
}

// Releases the cached objects in a fixed order, embedded message first and then the storage,
// before the base class is destroyed.
TMAPIAttachment::~TMAPIAttachment() {
  FEmbeddedMessage.reset();
  FOleStorage.reset();
}

IAttach* TMAPIAttachment::GetMAPIObject() { return static_cast<IAttach*>(TMAPIProperty::GetMAPIObject()); }

int32_t TMAPIAttachment::GetAttachNum() { return GetAsInteger(PR_ATTACH_NUM); }

// Falls back to the long name only when the short one is empty or missing. With only
// PR_ATTACH_LONG_FILENAME_W = "report.pdf" set, both getters return "report.pdf".
std::wstring TMAPIAttachment::GetFileName() {
  std::wstring name = GetAsString(PR_ATTACH_FILENAME_W);
  return name.empty() ? GetAsString(PR_ATTACH_LONG_FILENAME_W) : name;
}

std::wstring TMAPIAttachment::GetLongFileName() {
  std::wstring name = GetAsString(PR_ATTACH_LONG_FILENAME_W);
  return name.empty() ? GetAsString(PR_ATTACH_FILENAME_W) : name;
}

TAttMethod TMAPIAttachment::GetMethod() {
  const LONG method = GetAsInteger(PR_ATTACH_METHOD);
  // Any value from amNoAttachment to amOLE is cast straight to TAttMethod, and anything else maps
  // to amNoAttachment.
  return method >= amNoAttachment && method <= amOLE ? static_cast<TAttMethod>(method) : amNoAttachment;
}

uint32_t TMAPIAttachment::GetSize() { return static_cast<uint32_t>(GetAsInteger(PR_ATTACH_SIZE)); }
std::wstring TMAPIAttachment::GetMimeTag() { return GetAsString(PR_ATTACH_MIME_TAG_W); }
std::wstring TMAPIAttachment::GetContentID() { return GetAsString(PR_ATTACH_CONTENT_ID_W); }
bool TMAPIAttachment::GetHidden() { return GetAsBoolean(PR_ATTACHMENT_HIDDEN); }

int32_t TMAPIAttachment::GetRenderingPosition() {
  LONG position = 0;
  // -1 stands for an absent property, so it can be told apart from a real position 0.
  return TryReadPropInteger(Attach(), PR_RENDERING_POSITION, position) ? position : -1;
}

bool TMAPIAttachment::IsFile() {
  const TAttMethod method = GetMethod();
  // Depends on the enumerator order: every method from amByValue through amByRefOnly counts as a
  // file.
  return method >= amByValue && method <= amByRefOnly;
}

bool TMAPIAttachment::IsEmbeddedMessage() { return GetMethod() == amEmbeddedMsg; }
bool TMAPIAttachment::IsOLE() { return GetMethod() == amOLE; }

void TMAPIAttachment::SaveToStream(TStream& AStream) {
  IAttach* attach = Attach();
  TComPtr<IUnknown> data;
  // If either the open or the IStream query fails, the call raises with the attachment's error
  // text. The copy into AStream starts at 0 and the stream is cut at the end of the copied data,
  // so a target of 10 bytes that receives 4 ends at size 4.
  HRESULT result = attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put());
  TComPtr<IStream> stream;
  if (SUCCEEDED(result)) result = data ? data.QueryInterface(IID_IStream, stream) : MAPI_E_NO_SUPPORT;
  if (FAILED(result)) throw EMAPIError::CreateMAPI(attach, result);
  AStream.SetPosition(0);
  CopyIStreamToStream(stream.get(), AStream);
  // A reused target must not keep its old tail.
  AStream.SetSize(AStream.GetPosition());
  AStream.SetPosition(0);
}

std::unique_ptr<TMemoryStream> TMAPIAttachment::OpenAsStream() {
  // A fresh memory stream owned by the caller, holding the data and left at position 0.
  auto stream = std::make_unique<TMemoryStream>();
  SaveToStream(*stream);
  return stream;
}

IMessage* TMAPIAttachment::OpenAsMessage() {
  // The pointer lives only as long as this wrapper. A failed open raises and leaves the cache
  // empty, so a later call tries again.
  if (!FEmbeddedMessage) FEmbeddedMessage = OpenDataObject<IMessage>(Attach(), IID_IMessage);
  return FEmbeddedMessage.get();
}

IStorage* TMAPIAttachment::OpenOleStorage() {
  if (!FOleStorage) FOleStorage = OpenDataObject<IStorage>(Attach(), IID_IStorage);
  return FOleStorage.get();
}

// ---- TMAPIAttachments ----------------------------------------------------------------------------

TMAPIAttachments::TMAPIAttachments(IMessage* AMessage) : FMessage(TComPtr<IMessage>::Share(AMessage)) {
  ReadAttachNums();
}

TMAPIAttachments::~TMAPIAttachments() {
  // The wrappers are destroyed before the message they were opened from is released.
  FItems.clear();
  FRetired.clear();
  FMessage.reset();
}

TMAPIAttachment* TMAPIAttachments::GetItem(int Index) {
  CheckIndex(Index);
  // The slot caches the wrapper. On a miss, the attachment is opened by the number at the same
  // index of FNums, and a success without an object becomes MAPI_E_NOT_FOUND.
  std::unique_ptr<TMAPIAttachment>& slot = FItems[static_cast<size_t>(Index)];
  if (slot) return slot.get();
  TComPtr<IAttach> attach;
  HRESULT result =
      FMessage->OpenAttach(static_cast<ULONG>(FNums[static_cast<size_t>(Index)]), nullptr, 0, attach.put());
  if (SUCCEEDED(result) && !attach) result = MAPI_E_NOT_FOUND;
  if (FAILED(result)) throw EMAPIError::CreateMAPI(FMessage.get(), result);
  slot = std::make_unique<TMAPIAttachment>(attach.get(), FNums[static_cast<size_t>(Index)]);
  return slot.get();
}

void TMAPIAttachments::Reload() {
  for (std::unique_ptr<TMAPIAttachment>& item : FItems)
    if (item) FRetired.push_back(std::move(item));
  FItems.clear();
  ReadAttachNums();
}

void TMAPIAttachments::Reset() {
  // Unlike Reload, this frees the wrappers. The empty slots remain, so the next GetItem reopens
  // the attachment.
  for (std::unique_ptr<TMAPIAttachment>& item : FItems) item.reset();
}

void TMAPIAttachments::ReadAttachNums() {
  // Both vectors are cleared first, so a null message or a failed GetAttachmentTable leaves a
  // count of 0. A failed HrQueryAllRows instead raises through MAPICheck.
  FNums.clear();
  FItems.clear();
  if (!FMessage) return;
  TComPtr<IMAPITable> table;
  if (FAILED(FMessage->GetAttachmentTable(0, table.put())) || !table) return;
  SPropTagArray columns = {1, {PR_ATTACH_NUM}};
  TRowSet rows;
  MAPICheck(table.get(), HrQueryAllRows(table.get(), &columns, nullptr, nullptr, 0, rows.put()));
  const ULONG count = rows ? rows->cRows : 0;
  FNums.assign(count, 0);
  for (ULONG i = 0; i < count; ++i) {
    const SRow& row = rows->aRow[i];
    for (ULONG c = 0; c < row.cValues; ++c)
      if (row.lpProps[c].ulPropTag == PR_ATTACH_NUM) FNums[i] = row.lpProps[c].Value.l;
  }
  // FItems is sized like FNums so that one index addresses both.
  FItems.resize(count);
}

void TMAPIAttachments::CheckIndex(int Index) const {
  if (Index >= 0 && Index < GetCount()) return;
  // For example, index 3 on a message with 3 attachments raises MAPI_E_NOT_FOUND with both numbers
  // in the text.
  throw EMAPIError::CreateMsg(L"There is no attachment at index " + std::to_wstring(Index) + L" (the message has " +
                                  std::to_wstring(GetCount()) + L"): " + MAPIErrorText(MAPI_E_NOT_FOUND),
                              MAPI_E_NOT_FOUND);
}

TMAPIAttachment* TMAPIAttachments::Add(const std::wstring& AFileName) {
  ULONG number = 0;
  TComPtr<IAttach> attach = AddAttachmentFromFile(FMessage.get(), AFileName, number);
  return ReloadWithNew(attach.get(), number);
}

TMAPIAttachment* TMAPIAttachments::Add(TStream& AStream, const std::wstring& ADisplayName,
                                       const std::wstring& AContentId) {
  ULONG number = 0;
  TComPtr<IAttach> attach = AddAttachmentFromStream(FMessage.get(), AStream, ADisplayName, number, AContentId);
  return ReloadWithNew(attach.get(), number);
}

TMAPIAttachment* TMAPIAttachments::ReloadWithNew(IAttach* AAttach, ULONG ANumber) {
  Reload();
  // The attachment just saved is still open: no second OpenAttach (and a copy of its data) for it.
  if (!FNums.empty() && static_cast<ULONG>(FNums.back()) == ANumber)
    FItems.back() = std::make_unique<TMAPIAttachment>(AAttach, static_cast<int32_t>(ANumber));
  return GetItem(GetCount() - 1);
}

// The wrapper is not placed in FItems, so GetCount and GetItem do not see it until a Reload.
// AEmbeddedMessage is assigned only after every step has succeeded.
std::unique_ptr<TMAPIAttachment> TMAPIAttachments::AddExceptionAttachment(TComPtr<IMessage>& AEmbeddedMessage) {
  if (!FMessage) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  ULONG number = 0;
  TComPtr<IAttach> attach;
  HRESULT result = FMessage->CreateAttach(nullptr, 0, &number, attach.put());
  if (SUCCEEDED(result) && !attach) result = MAPI_E_CALL_FAILED;
  if (FAILED(result)) throw EMAPIError::CreateMAPI(FMessage.get(), result);
  auto wrapper = std::make_unique<TMAPIAttachment>(attach.get(), static_cast<int32_t>(number));
  wrapper->SetAsBoolean(PR_ATTACHMENT_HIDDEN, true);
  wrapper->SetAsInteger(PR_ATTACHMENT_FLAGS, kExceptionAttachment);
  wrapper->SetAsInteger(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
  TComPtr<IUnknown> object;
  // MAPI_CREATE makes a new message object under the attachment, and MAPI_MODIFY lets the caller
  // fill it.
  result = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put());
  TComPtr<IMessage> embedded;
  if (SUCCEEDED(result)) result = object ? object.QueryInterface(IID_IMessage, embedded) : MAPI_E_NO_SUPPORT;
  if (FAILED(result)) throw EMAPIError::CreateMAPI(attach.get(), result);
  AEmbeddedMessage = std::move(embedded);
  return wrapper;
}

void TMAPIAttachments::Delete(int Index) {
  CheckIndex(Index);
  DeleteAttachment(FMessage.get(), static_cast<ULONG>(FNums[static_cast<size_t>(Index)]), false);
  // Reload shifts the indexes, so the attachment that followed the deleted one now takes its
  // index.
  Reload();
}

TMAPIAttachment* TMAPIAttachments::FindByContentID(const std::wstring& AContentId) {
  // An id that normalises to empty returns at once without opening anything. Otherwise attachments
  // are opened in index order through GetItem until one matches.
  if (NormalizeContentID(AContentId).empty()) return nullptr;
  for (int i = 0; i < GetCount(); ++i) {
    TMAPIAttachment* attachment = GetItem(i);
    if (SameContentID(AContentId, attachment->GetContentID())) return attachment;
  }
  return nullptr;
}

// ---- Content ids ---------------------------------------------------------------------------------

namespace {

// Space plus the ASCII controls tab through carriage return (\t \n \v \f \r).
bool IsBlank(wchar_t AChar) { return AChar == L' ' || (AChar >= L'\t' && AChar <= L'\r'); }

std::wstring Trimmed(const std::wstring& AText) {
  size_t first = 0;
  size_t last = AText.size();
  while (first < last && IsBlank(AText[first])) ++first;
  while (last > first && IsBlank(AText[last - 1])) --last;
  return AText.substr(first, last - first);
}

wchar_t AsciiLower(wchar_t AChar) {
  // Only ASCII letters fold; a non-ASCII letter is returned unchanged.
  return AChar >= L'A' && AChar <= L'Z' ? static_cast<wchar_t>(AChar - L'A' + L'a') : AChar;
}

int HexDigit(char AChar) {
  if (AChar >= '0' && AChar <= '9') return AChar - '0';
  if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
  if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
  // -1 marks a character that is not a hex digit.
  return -1;
}

// A URL component with its %XX escapes decoded as UTF-8; false when an escape or the bytes are invalid.
bool PercentDecode(const std::wstring& AText, std::wstring& AResult) {
  const std::string utf8 = Shared::WideToUtf8(AText);
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes += utf8[i];
      continue;
    }
    // high is -1 when fewer than two characters follow the '%'. So "a%4" fails, while "a%41"
    // becomes "aA".
    const int high = i + 2 < utf8.size() ? HexDigit(utf8[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(utf8[i + 2]) : -1;
    if (low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Handled separately because MultiByteToWideChar returns 0 for an empty input, which would
  // otherwise read as failure.
  if (bytes.empty()) {
    AResult.clear();
    return true;
  }
  // MB_ERR_INVALID_CHARS makes the size query fail on bad UTF-8, so "%FF" alone yields false. The
  // first call measures the output and the second converts.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return false;
  AResult.assign(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), AResult.data(),
                        size);
  return true;
}

}  // namespace

std::wstring NormalizeContentID(const std::wstring& AContentId) {
  // Trace: "cid:%3Cimg1%40host%3E" becomes "%3Cimg1%40host%3E", then "<img1@host>", then
  // "img1@host". The scheme is removed only before brackets are stripped, so "<cid:x>" becomes
  // "cid:x". When decoding fails, the text is kept undecoded.
  std::wstring text = Trimmed(AContentId);
  static const std::wstring kScheme = L"cid:";
  if (text.size() >= kScheme.size() &&
      std::equal(kScheme.begin(), kScheme.end(), text.begin(), [](wchar_t a, wchar_t b) { return a == AsciiLower(b); }))
    text.erase(0, kScheme.size());
  std::wstring decoded;
  if (text.find(L'%') != std::wstring::npos && PercentDecode(text, decoded)) text = std::move(decoded);
  text = Trimmed(text);
  if (text.size() >= 2 && text.front() == L'<' && text.back() == L'>') text = Trimmed(text.substr(1, text.size() - 2));
  return text;
}

bool SameContentID(const std::wstring& A, const std::wstring& B) {
  const std::wstring a = NormalizeContentID(A);
  // Testing a first means an empty id never matches, not even another empty one. For example,
  // "IMG1@Host" matches "cid:<img1@host>".
  if (a.empty()) return false;
  const std::wstring b = NormalizeContentID(B);
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// ---- Stream copies -------------------------------------------------------------------------------

namespace {

// All of ABytes into AIStream, in pieces of at most one block.
void WriteAll(IStream* AIStream, const uint8_t* ABytes, size_t ACount) {
  size_t done = 0;
  while (done < ACount) {
    ULONG written = 0;
    const ULONG piece = static_cast<ULONG>(std::min(kWriteBlock, ACount - done));
    const HRESULT result = AIStream->Write(ABytes + done, piece, &written);
    if (FAILED(result)) RaiseStreamError(L"Writing the attachment data failed", result);
    // A write that succeeds without moving any bytes would loop forever, so it raises.
    if (written == 0) throw EMAPIError::CreateMAPI(nullptr, STG_E_WRITEFAULT);
    // written is capped at piece, so done never passes ACount even if the stream reports more than
    // it was given.
    done += std::min<size_t>(written, piece);
  }
}

}  // namespace

void CopyStreamToIStream(TStream& AStream, IStream* AIStream) {
  if (AIStream == nullptr) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  // Bytes already in memory are written from where they are, without a copy through a block.
  if (const auto* memory = dynamic_cast<const TMemoryStream*>(&AStream)) {
    // This path writes the whole buffer and leaves the memory stream's position untouched.
    WriteAll(AIStream, memory->Bytes().data(), memory->Bytes().size());
    return;
  }
  // Created before rewinding, so every exit, including an exception from WriteAll, restores the
  // caller's position.
  TPositionKeeper keeper(AStream);
  AStream.SetPosition(0);
  std::vector<uint8_t> block(kWriteBlock);
  for (;;) {
    // Copying stops only when Read returns 0; a short read in between is written and the loop
    // continues.
    const size_t read = AStream.Read(block.data(), block.size());
    if (read == 0) break;
    WriteAll(AIStream, block.data(), read);
  }
}

void CopyIStreamToStream(IStream* AIStream, TStream& AStream) {
  // A null source copies nothing. The source is rewound first, and AStream is written at its
  // position without being truncated; SaveToStream does the truncation.
  if (AIStream == nullptr) return;
  HRESULT result = AIStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) RaiseStreamError(L"Seeking to the start of the attachment data failed", result);
  std::vector<uint8_t> block(kReadBlock);
  for (;;) {
    ULONG read = 0;
    result = AIStream->Read(block.data(), kReadBlock, &read);
    // A truncated copy must not pass for the whole content.
    if (FAILED(result)) RaiseStreamError(L"Reading the attachment data failed", result);
    if (read == 0) break;
    // The min guards against a Read that reports more bytes than the buffer holds.
    AStream.Write(block.data(), std::min<ULONG>(read, kReadBlock));
  }
}

}  // namespace Corvane
