/*
 * Builds and applies recipient lists (ADRLIST) for a MAPI message, and adds or deletes by-value
 * attachments. Each recipient head becomes one list entry whose values live in a MAPI block of
 * that entry's own. ModifyMessageRecipients can resolve the entries through the address book
 * before handing them to ModifyRecipients, and then reads the final values back into the heads.
 * UpdateRecipientProps scans the recipient table for one PR_ROWID and rewrites only that row with
 * MODRECIP_MODIFY. A new attachment is created, then given its names, MIME type and data, then
 * saved, and it is deleted again if any of these steps fails.
 */
#include "Corvane.MsgUtils.h"

#include "Corvane.Attachment.h"
#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Memory.h"
#include "Corvane.Container.h"
#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.FileNames.h"
#include "Shared.Util.MimeTypes.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvane {

using namespace MAPI;

namespace {

constexpr uint16_t kOneOffFlags = MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO;

// The recipient functions report a null message as MAPI_E_INVALID_PARAMETER, while the attachment
// functions below use E_INVALIDARG.
[[noreturn]] void RaiseNoMessage() { throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_PARAMETER); }

IMessage* CheckedMessage(IMessage* AMessage) {
  if (AMessage == nullptr) RaiseNoMessage();
  return AMessage;
}

// A list of ACount zero-filled entries, held for FreePadrlist from the start, so that a list that
// fails half-way is released with the entries built so far.
TAdrList NewAdrList(size_t ACount) {
  // The header is followed by ACount entries. For example, ACount 3 gives the header plus three
  // ADRENTRY structures, and ACount 0 gives the bare header that ClearRecipients sends.
  const size_t size = offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * ACount;
  TAdrList list(NewMAPIRootBytes<ADRLIST>(size).release());
  // cEntries is set at once, so releasing the list walks every entry, including those not yet
  // written.
  list->cEntries = static_cast<ULONG>(ACount);
  return list;
}

// What a text takes in an entry's block.
size_t TextBytes(const std::wstring& AText) { return TMAPIAllocator::PieceSize((AText.size() + 1) * sizeof(wchar_t)); }

// The values of one entry: a MAPI block of their own, measured first, holding the SPropValue array
// and every text and binary the values point to. The entry owns the block from its creation.
class TEntryWriter {
 public:
  TEntryWriter(ADRENTRY& AEntry, ULONG ACount, size_t APieceBytes) : FEntry(AEntry) {
    // The whole size is reserved in one go, so the SPropValue array and every piece come from the
    // same block. APieceBytes must cover all texts and binaries that the caller will write.
    FAllocator.Reserve(TMAPIAllocator::PieceSize(sizeof(SPropValue) * ACount) + APieceBytes);
    // rgPropVals is attached to the entry before any value is written, so the entry holds the
    // block even when a later write throws.
    FEntry.rgPropVals = FAllocator.New<SPropValue>(ACount);
  }
  void Text(ULONG ATag, const std::wstring& AText) {
    auto* text = FAllocator.New<wchar_t>(AText.size() + 1);
    std::memcpy(text, AText.c_str(), AText.size() * sizeof(wchar_t));
    // The slot is taken only after the allocation succeeded, so cValues counts only complete
    // values.
    Next(ATag).Value.lpszW = text;
  }
  void Long(ULONG ATag, LONG AValue) { Next(ATag).Value.l = AValue; }
  void Bytes(ULONG ATag, const TBytes& ABytes) {
    auto* bytes = FAllocator.New<BYTE>(ABytes.size());
    // An empty binary skips the copy and is stored with cb 0.
    if (!ABytes.empty()) std::memcpy(bytes, ABytes.data(), ABytes.size());
    SPropValue& value = Next(ATag);
    value.Value.bin.cb = static_cast<ULONG>(ABytes.size());
    value.Value.bin.lpb = bytes;
  }

 private:
  SPropValue& Next(ULONG ATag) {
    // cValues starts at zero in the zero-filled entry and grows by one per written value. ACount
    // is the most values a writer may take.
    SPropValue& value = FEntry.rgPropVals[FEntry.cValues++];
    value.ulPropTag = ATag;
    return value;
  }

  ADRENTRY& FEntry;
  TMAPIAllocator FAllocator;
};

std::wstring UpperCase(std::wstring AText) {
  // CharUpperBuffW upper-cases in place following the system's letter rules, not just ASCII. An
  // empty text is skipped.
  if (!AText.empty()) ::CharUpperBuffW(AText.data(), static_cast<DWORD>(AText.size()));
  return AText;
}

// The names every list gives a head.
struct THeadNames {
  std::wstring AddressType;
  std::wstring DisplayName;
};

THeadNames NamesOf(const TRecipientHead& AHead) {
  const std::wstring type = UpperCase(TrimBlanks(AHead.AddressType));
  // A blank type becomes "SMTP", and " smtp " becomes "SMTP". An empty display name falls back to
  // the address, so {DisplayName "", EMailAddress "a@b"} is named "a@b".
  return {type.empty() ? L"SMTP" : type, AHead.DisplayName.empty() ? AHead.EMailAddress : AHead.DisplayName};
}

void RequireAddress(const TRecipientHead& AHead) {
  // An address made only of blanks counts as missing.
  if (TrimBlanks(AHead.EMailAddress).empty()) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_PARAMETER);
}

TBytes OneOffOf(const TRecipientHead& AHead, const THeadNames& ANames) {
  return OneOffEntryID(ANames.DisplayName, ANames.AddressType, AHead.EMailAddress, kOneOffFlags);
}

void ModifyWith(IMessage* AMessage, ULONG AFlags, ADRLIST* AList) {
  MAPICheck(AMessage, AMessage->ModifyRecipients(AFlags, AList));
}

// The first row of ARows whose PR_ROWID is ARowID, or null.
const SRow* RowWithID(const SRowSet& ARows, int32_t ARowID) {
  // Every value of every row is searched. Rows without PR_ROWID never match.
  for (ULONG i = 0; i < ARows.cRows; ++i) {
    const SRow& row = ARows.aRow[i];
    for (ULONG v = 0; v < row.cValues; ++v)
      if (row.lpProps[v].ulPropTag == PR_ROWID && row.lpProps[v].Value.l == ARowID) return &row;
  }
  return nullptr;
}

bool Replaced(ULONG ATag, const std::vector<SPropValue>& ANewValues, const std::vector<ULONG>& ADropTags) {
  // Only property IDs are compared, so a new PT_UNICODE value replaces a kept PT_STRING8 value
  // with the same ID. A drop tag removes the property whatever its type.
  const ULONG id = PROP_ID(ATag);
  for (const SPropValue& value : ANewValues)
    if (PROP_ID(value.ulPropTag) == id) return true;
  for (const ULONG tag : ADropTags)
    if (PROP_ID(tag) == id) return true;
  return false;
}

// The one-entry MODRECIP_MODIFY list of ARow: its kept values, then ANewValues, copied into the
// entry's block.
TAdrList ModifyListOf(const SRow& ARow, const std::vector<SPropValue>& ANewValues,
                      const std::vector<ULONG>& ADropTags) {
  std::vector<SPropValue*> values;
  for (ULONG i = 0; i < ARow.cValues; ++i) {
    SPropValue& value = ARow.lpProps[i];
    // Error columns and PR_INSTANCE_KEY are never passed back to ModifyRecipients.
    if (PROP_TYPE(value.ulPropTag) == PT_ERROR || value.ulPropTag == PR_INSTANCE_KEY) continue;
    if (!Replaced(value.ulPropTag, ANewValues, ADropTags)) values.push_back(&value);
  }
  for (const SPropValue& value : ANewValues) values.push_back(const_cast<SPropValue*>(&value));
  TAdrList list = NewAdrList(1);
  ADRENTRY& entry = list->aEntries[0];
  // The array is sized for the kept values plus the new ones. PropCopyMore links each text and
  // binary to this array's buffer, so they are freed together with it.
  MAPICheck(MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * values.size()),
                               reinterpret_cast<void**>(&entry.rgPropVals)));
  for (SPropValue* value : values) {
    MAPICheck(PropCopyMore(&entry.rgPropVals[entry.cValues], value, &MAPIAllocateMore, entry.rgPropVals));
    // The count grows only after a copy succeeded, so a failed copy leaves only whole values in
    // the entry.
    ++entry.cValues;
  }
  return list;
}

}  // namespace

// Every head needs a non-blank address. With AOneOff, each entry also gets a one-off PR_ENTRYID
// and PR_OBJECT_TYPE, making 6 values instead of 4.
TAdrList BuildRecipientList(const TRecipientsHeadList& AHeads, bool AOneOff) {
  TAdrList list = NewAdrList(AHeads.size());
  for (size_t i = 0; i < AHeads.size(); ++i) {
    const TRecipientHead& head = AHeads[i];
    RequireAddress(head);
    const THeadNames names = NamesOf(head);
    // The one-off ID is made before the writer, so that its size is part of the reserved block.
    const TBytes oneOff = AOneOff ? OneOffOf(head, names) : TBytes();
    TEntryWriter entry(list->aEntries[i], AOneOff ? 6 : 4,
                       TextBytes(head.EMailAddress) + TextBytes(names.AddressType) + TextBytes(names.DisplayName) +
                           (AOneOff ? TMAPIAllocator::PieceSize(oneOff.size()) : 0));
    entry.Text(PR_EMAIL_ADDRESS_W, head.EMailAddress);
    entry.Long(PR_RECIPIENT_TYPE, head.RecipientType);
    entry.Text(PR_ADDRTYPE_W, names.AddressType);
    entry.Text(PR_DISPLAY_NAME_W, names.DisplayName);
    if (AOneOff) {
      entry.Bytes(PR_ENTRYID, oneOff);
      entry.Long(PR_OBJECT_TYPE, MAPI_MAILUSER);
    }
  }
  return list;
}

// A head that has an EntryID keeps it and may have no address. Any other head needs an address and
// gets a one-off ID. Each entry always holds 5 values.
TAdrList BuildResolvedRecipientList(const TRecipientsHeadList& AHeads) {
  TAdrList list = NewAdrList(AHeads.size());
  for (size_t i = 0; i < AHeads.size(); ++i) {
    const TRecipientHead& head = AHeads[i];
    const THeadNames names = NamesOf(head);
    if (head.EntryID.empty()) RequireAddress(head);
    const TBytes entryID = head.EntryID.empty() ? OneOffOf(head, names) : head.EntryID;
    TEntryWriter entry(list->aEntries[i], 5,
                       TextBytes(names.DisplayName) + TextBytes(names.AddressType) + TextBytes(head.EMailAddress) +
                           TMAPIAllocator::PieceSize(entryID.size()));
    entry.Text(PR_DISPLAY_NAME_W, names.DisplayName);
    entry.Long(PR_RECIPIENT_TYPE, head.RecipientType);
    entry.Text(PR_ADDRTYPE_W, names.AddressType);
    entry.Text(PR_EMAIL_ADDRESS_W, head.EMailAddress);
    entry.Bytes(PR_ENTRYID, entryID);
  }
  return list;
}

void ReadRecipientList(const ADRLIST* AList, TRecipientsHeadList& AHeads) {
  if (AList == nullptr) return;
  // The heads are resized to the list's length, and only the fields found in an entry are
  // overwritten. A head whose entry lacks, say, PR_ENTRYID keeps the EntryID it held before.
  AHeads.resize(AList->cEntries);
  for (ULONG i = 0; i < AList->cEntries; ++i) {
    const ADRENTRY& entry = AList->aEntries[i];
    TRecipientHead& head = AHeads[i];
    const SPropValue* smtp = nullptr;
    for (ULONG v = 0; entry.rgPropVals != nullptr && v < entry.cValues; ++v) {
      const SPropValue& value = entry.rgPropVals[v];
      const ULONG type = PROP_TYPE(value.ulPropTag);
      if (type == PT_ERROR) continue;
      const bool text = type == PT_UNICODE || type == PT_STRING8;
      switch (PROP_ID(value.ulPropTag)) {
        case PROP_ID(PR_RECIPIENT_TYPE):
          // Only the low byte becomes the recipient type, so any flags above it are dropped.
          if (type == PT_LONG) head.RecipientType = RecipientTypeOf(value.Value.l & 0xFF);
          break;
        case PROP_ID(PR_ENTRYID):
          if (type == PT_BINARY) head.EntryID = BinaryToBytes(value.Value.bin);
          break;
        case PROP_ID(PR_ADDRTYPE_W):
          if (text) head.AddressType = PropToString(&value);
          break;
        case PROP_ID(PR_EMAIL_ADDRESS_W):
          if (text) head.EMailAddress = PropToString(&value);
          break;
        case PROP_ID(PR_DISPLAY_NAME_W):
          if (text) head.DisplayName = PropToString(&value);
          break;
        case PROP_ID(PR_SMTP_ADDRESS_W):
          if (text) smtp = &value;
          break;
        default: break;
      }
    }
    // PR_SMTP_ADDRESS wins. Otherwise the e-mail address is used when the type is SMTP (ASCII case
    // ignored). Otherwise SmtpAddress keeps its earlier value.
    if (smtp != nullptr)
      head.SmtpAddress = PropToString(smtp);
    else if (SameTextAscii(head.AddressType, L"SMTP"))
      head.SmtpAddress = head.EMailAddress;
  }
}

void ModifyMessageRecipients(IMessage* AMessage, IAddrBook* AAddressBook, TRecipientsHeadList& AHeads, bool AAdd,
                             bool AResolve, uint64_t AUIParam) {
  CheckedMessage(AMessage);
  // Adding nothing makes no call. Replacing with an empty list, however, goes on and clears every
  // recipient.
  if (AAdd && AHeads.empty()) return;
  if (AResolve && AAddressBook == nullptr) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_PARAMETER);
  // Entries to be resolved carry no one-off ID, because the address book supplies their entry IDs.
  TAdrList list = BuildRecipientList(AHeads, !AResolve);
  if (AResolve) {
    TMAPIBuffer<SPropTagArray> tags;
    MAPICheck(BuildPropTagArray({PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W, PR_DISPLAY_NAME_W}, tags.put()));
    MAPICheck(AAddressBook, AAddressBook->PrepareRecips(0, tags.get(), list.get()));
    // A non-zero AUIParam is passed as the parent window and allows the resolve dialog.
    const ULONG flags = MAPI_UNICODE | (AUIParam != 0 ? MAPI_DIALOG : 0);
    MAPICheck(AAddressBook, AAddressBook->ResolveName(static_cast<ULONG_PTR>(AUIParam), flags, nullptr, list.get()));
  }
  // Flags 0 replaces the message's whole recipient set with this list.
  ModifyWith(AMessage, AAdd ? MODRECIP_ADD : 0, list.get());
  // After the call the list holds the resolved values, so AHeads receives the names, types,
  // addresses and entry IDs the address book chose.
  ReadRecipientList(list.get(), AHeads);
}

void AddResolvedRecipients(IMessage* AMessage, const TRecipientsHeadList& AHeads) {
  CheckedMessage(AMessage);
  if (AHeads.empty()) return;
  // Every entry already carries an entry ID, so no address book is needed.
  TAdrList list = BuildResolvedRecipientList(AHeads);
  ModifyWith(AMessage, MODRECIP_ADD, list.get());
}

void RemoveRecipientsByRowID(IMessage* AMessage, const std::vector<int32_t>& ARowIDs) {
  CheckedMessage(AMessage);
  if (ARowIDs.empty()) return;
  TAdrList list = NewAdrList(ARowIDs.size());
  for (size_t i = 0; i < ARowIDs.size(); ++i) {
    // A row-ID entry holds one long and no pieces, so no piece bytes are reserved.
    TEntryWriter entry(list->aEntries[i], 1, 0);
    entry.Long(PR_ROWID, ARowIDs[i]);
  }
  ModifyWith(AMessage, MODRECIP_REMOVE, list.get());
}

void ClearRecipients(IMessage* AMessage) {
  CheckedMessage(AMessage);
  // An empty list with flags 0 removes every recipient.
  TAdrList list = NewAdrList(0);
  ModifyWith(AMessage, 0, list.get());
}

void UpdateRecipientProps(IMessage* AMessage, int32_t ARowID, const std::vector<SPropValue>& ANewValues,
                          const std::vector<ULONG>& ADropTags) {
  CheckedMessage(AMessage);
  TComPtr<IMAPITable> table;
  MAPICheck(AMessage, AMessage->GetRecipientTable(MAPI_UNICODE, table.put()));
  TMAPIBuffer<SPropTagArray> columns;
  // All columns are read, so the rewritten row keeps every value that is not replaced or dropped.
  MAPICheck(table.get(), table->QueryColumns(TBL_ALL_COLUMNS, columns.put()));
  MAPICheck(table.get(), table->SetColumns(columns.get(), 0));
  constexpr LONG kBatch = 50;
  for (;;) {
    TRowSet rows;
    MAPICheck(table.get(), table->QueryRows(kBatch, 0, rows.put()));
    // An empty batch marks the end of the table. Reaching it without a match raises
    // MAPI_E_NOT_FOUND below.
    if (!rows || rows->cRows == 0) break;
    if (const SRow* row = RowWithID(*rows.get(), ARowID)) {
      TAdrList list = ModifyListOf(*row, ANewValues, ADropTags);
      ModifyWith(AMessage, MODRECIP_MODIFY, list.get());
      return;
    }
  }
  throw EMAPIError::CreateMsg(L"no recipient has the row id " + std::to_wstring(ARowID), MAPI_E_NOT_FOUND);
}

namespace {

// The characters of an 8.3 base name, besides "0"-"9" and "A"-"Z".
bool IsShortNameChar(wchar_t AChar) {
  // Any character outside this set is dropped from the base name.
  return (AChar >= L'0' && AChar <= L'9') || (AChar >= L'A' && AChar <= L'Z') ||
         std::wstring_view(L"!#$%&()-@^_~").find(AChar) != std::wstring_view::npos;
}

// ASCII letters only: the short name keeps no other letters anyway.
std::wstring AsciiUpper(std::wstring AText) {
  for (wchar_t& c : AText)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return AText;
}

}  // namespace

// Example: "C:\dir\my report.final.docx" gives base "MYREPORTFINAL", because the space and dot are
// dropped. At 13 characters it becomes "MYREPO~1", and the extension is cut to ".DOC". The
// extension's characters are not filtered.
std::wstring ShortAttachFileName(const std::wstring& AFileName) {
  const std::wstring name = Shared::ExtractFileName(AFileName);
  const std::wstring ext = Shared::ExtractFileExt(name);
  std::wstring base;
  for (wchar_t c : AsciiUpper(name.substr(0, name.size() - ext.size())))
    if (IsShortNameChar(c)) base += c;
  // A base with no allowed characters, such as one made only of non-ASCII letters, becomes
  // "ATTACH".
  if (base.empty()) base = L"ATTACH";
  if (base.size() > 8) base = base.substr(0, 6) + L"~1";
  return base + AsciiUpper(ext.substr(0, 4));
}

namespace {

// ATT_MHTML_REF: the attachment is a part the HTML body refers to by its content id.
constexpr LONG kMhtmlReference = 4;

// The method, names, content id and flags of a new by-value attachment in one SetProps. A store that
// refuses Unicode texts gets them again one by one, in its code page.
void WriteByValueProps(IAttach* AAttach, const std::wstring& AName, const std::wstring& AContentId) {
  const std::wstring ext = Shared::ExtractFileExt(AName);
  const std::wstring shortName = ShortAttachFileName(AName);
  const std::wstring mimeType = Shared::MimeTypeOfFileName(AName);
  // The values point straight into AName and these locals, which all outlive the write below.
  std::vector<std::pair<ULONG, const std::wstring*>> texts = {
      {PR_DISPLAY_NAME_W, &AName}, {PR_ATTACH_LONG_FILENAME_W, &AName}, {PR_ATTACH_FILENAME_W, &shortName}};
  // A name without an extension gets no PR_ATTACH_EXTENSION.
  if (!ext.empty()) texts.emplace_back(PR_ATTACH_EXTENSION_W, &ext);
  texts.emplace_back(PR_ATTACH_MIME_TAG_W, &mimeType);
  if (!AContentId.empty()) texts.emplace_back(PR_ATTACH_CONTENT_ID_W, &AContentId);

  std::vector<SPropValue> values;
  values.push_back({PR_ATTACH_METHOD, 0, {}});
  values.back().Value.l = ATTACH_BY_VALUE;
  for (const auto& [tag, text] : texts) {
    values.push_back({tag, 0, {}});
    values.back().Value.lpszW = const_cast<wchar_t*>(text->c_str());
  }
  if (!AContentId.empty()) {
    values.push_back({PR_ATTACH_FLAGS, 0, {}});
    values.back().Value.l = kMhtmlReference;
  }
  values.push_back({PR_ATTACHMENT_HIDDEN, 0, {}});
  // An attachment with a content id is hidden, since the HTML body shows it. Any other attachment
  // stays visible.
  values.back().Value.b = AContentId.empty() ? 0 : 0xFFFF;

  const HRESULT hr = HrWriteProps(AAttach, static_cast<ULONG>(values.size()), values.data());
  // Any failure other than MAPI_E_BAD_CHARWIDTH raises. With that error, only the texts are
  // written again.
  if (hr != MAPI_E_BAD_CHARWIDTH) {
    MAPICheck(AAttach, hr);
    return;
  }
  for (const auto& [tag, text] : texts) WritePropString(AAttach, tag, *text);
}

// The names, the content id and the bytes of a new by-value attachment, then its SaveChanges.
void FillByValueAttachment(IAttach* AAttach, TStream& AStream, const std::wstring& AFileName,
                           const std::wstring& AContentId) {
  // Only the name part of the path is stored.
  WriteByValueProps(AAttach, Shared::ExtractFileName(AFileName), AContentId);
  TComPtr<IUnknown> data;
  HRESULT result = AAttach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, data.put());
  TComPtr<IStream> stream;
  // A successful open that gives no object counts as MAPI_E_NO_SUPPORT.
  if (SUCCEEDED(result)) result = data ? data.QueryInterface(IID_IStream, stream) : MAPI_E_NO_SUPPORT;
  MAPICheck(AAttach, result);
  CopyStreamToIStream(AStream, stream.get());
  MAPICheck(AAttach, stream->Commit(0));
  // The stream is committed and released before the attachment's SaveChanges.
  stream.reset();
  // The attachment stays open for writing, because it is returned to the caller.
  MAPICheck(AAttach, AAttach->SaveChanges(KEEP_OPEN_READWRITE));
}

}  // namespace

TComPtr<IAttach> AddAttachmentFromStream(IMessage* AMessage, TStream& AStream, const std::wstring& AFileName,
                                         ULONG& ANumber, const std::wstring& AContentId) {
  // ANumber is 0 on every failure and is set only once the attachment is complete.
  ANumber = 0;
  if (AMessage == nullptr) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  ULONG number = 0;
  TComPtr<IAttach> attach;
  HRESULT result = AMessage->CreateAttach(nullptr, 0, &number, attach.put());
  // A success without an attachment object is treated as a failure.
  if (SUCCEEDED(result) && !attach) result = MAPI_E_CALL_FAILED;
  MAPICheck(AMessage, result);
  try {
    FillByValueAttachment(attach.get(), AStream, AFileName, AContentId);
  } catch (...) {
    // The half-made attachment goes; the first failure is the one reported.
    attach.reset();
    AMessage->DeleteAttach(number, 0, nullptr, 0);
    throw;
  }
  // The message itself is not saved here.
  ANumber = number;
  return attach;
}

TComPtr<IAttach> AddAttachmentFromFile(IMessage* AMessage, const std::wstring& AFileName, ULONG& ANumber) {
  ANumber = 0;
  if (AMessage == nullptr) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  // The file is only read. No content id is passed, so the attachment is visible and is not an
  // HTML part.
  TFileStream file(AFileName, TFileMode::fmOpenRead);
  return AddAttachmentFromStream(AMessage, file, AFileName, ANumber, L"");
}

void DeleteAttachment(IMessage* AMessage, ULONG ANumber, bool ASave) {
  if (AMessage == nullptr) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  MAPICheck(AMessage, AMessage->DeleteAttach(ANumber, 0, nullptr, 0));
  // Without ASave, the deletion takes effect only when the message is saved later.
  if (!ASave) return;
  HRESULT result = AMessage->SaveChanges(KEEP_OPEN_READWRITE);
  // Opened without write access, the message cannot stay open for writing after the save.
  if (result == MAPI_E_NO_ACCESS) result = AMessage->SaveChanges(0);
  MAPICheck(AMessage, result);
}

}  // namespace Corvane
