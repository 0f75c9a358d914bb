// message and save-attachment: a message's attachments as a person checks them, and the bytes of one
// written to a file; the attachments `deliver --attach` makes of files.
#include "admin/Console.h"
#include "admin/MailArguments.h"
#include "admin/MailCommands.h"
#include "core/Text.h"
#include "store/AttachmentTags.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <utility>

namespace mapisim::admin {
namespace {

constexpr ULONG kDataId = PROP_ID(PR_ATTACH_DATA_BIN);  // PR_ATTACH_DATA_OBJ shares it

// The data an attachment keeps: PR_ATTACH_DATA_BIN, or PR_ATTACH_DATA_OBJ (an embedded message's
// encoding, an OLE 2 object's compound file); NULL when it has none or its bytes cannot be read.
const SBinary* DataOf(const PropBag& props) {
  const PropBag::Entry* entry = props.Find(kDataId);
  if (!entry || PROP_TYPE(entry->value.Value().ulPropTag) != PT_BINARY) return nullptr;
  return &entry->value.Value().Value.bin;
}

bool IsOle2(const PropBag& props) {
  const PropBag::Entry* data = props.Find(kDataId);
  return LongOf(props, PR_ATTACH_METHOD, NO_ATTACHMENT) == ATTACH_OLE && data && PROP_TYPE(data->tag) == PT_OBJECT;
}

// MS-OXCMSG 2.2.2.9; an OLE object is OLE 2 when it keeps a storage, OLE 1 when it keeps bytes.
std::wstring MethodName(const PropBag& props) {
  const LONG method = LongOf(props, PR_ATTACH_METHOD, NO_ATTACHMENT);
  switch (method) {
    case NO_ATTACHMENT: return L"no data";
    case ATTACH_BY_VALUE: return L"by value";
    case ATTACH_BY_REFERENCE: return L"by reference";
    case ATTACH_BY_REF_RESOLVE: return L"by reference, resolved";
    case ATTACH_BY_REF_ONLY: return L"by reference only";
    case ATTACH_EMBEDDED_MSG: return L"embedded message";
    case ATTACH_OLE: return IsOle2(props) ? L"OLE 2" : L"OLE 1";
    default: return L"method " + std::to_wstring(method);
  }
}

std::wstring SizeText(const PropBag& props) {
  const SBinary* data = DataOf(props);
  return data ? std::to_wstring(data->cb) + L" bytes" : L"no data";
}

// "0: by value "Q3 figures.csv" (text/csv), 75 bytes, position -1", with ", hidden" and the content id
// when there.
std::wstring AttachmentLine(const StoredAttachment& attachment) {
  const PropBag& props = attachment.props;
  std::wstring name = AnyTextOf(props, PR_DISPLAY_NAME_W);
  if (name.empty()) name = AnyTextOf(props, PR_ATTACH_LONG_FILENAME_W);
  const std::wstring mime = AnyTextOf(props, PR_ATTACH_MIME_TAG_W);
  std::wstring line = std::to_wstring(attachment.number) + L": " + MethodName(props) + L" \"" + name + L"\"" +
                      (mime.empty() ? L"" : L" (" + mime + L")") + L", " + SizeText(props);
  if (const SPropValue* hidden = props.ValueOf(PR_ATTACHMENT_HIDDEN); hidden && hidden->Value.b) line += L", hidden";
  const SPropValue* position = props.ValueOf(PR_RENDERING_POSITION);
  line += position ? L", position " + std::to_wstring(position->Value.l) : L", no position";
  const std::wstring contentId = AnyTextOf(props, PR_ATTACH_CONTENT_ID_W);
  if (!contentId.empty()) line += L", content id " + contentId;
  return line;
}

// The first message of the folder with that subject (the folder's order).
Outcome FindMessage(const StoreConfig& store, const MailArguments& parsed,
                    std::shared_ptr<const MailboxContent>& content, const MailboxObject*& message) {
  const std::wstring path = parsed.positional.empty() ? L"Inbox" : parsed.positional.front();
  uint32_t folder = 0;
  if (const Outcome read = ReadFolder(store, path, content, folder); !read.Ok()) return read;
  const std::wstring subject = parsed.Option(L"--subject");
  for (const MailboxObject* each : content->Messages(folder, false))
    if (AnyTextOf(each->props, PR_SUBJECT_W) == subject) {
      message = each;
      return {};
    }
  return {MAPI_E_NOT_FOUND,
          L"the folder '" + path + L"' of '" + store.displayName + L"' has no message \"" + subject + L"\""};
}

// The bytes save-attachment writes: the data of a by-value or OLE 1 attachment, an OLE 2 object's
// compound file.
Outcome SavedBytes(const std::wstring& subject, const StoredAttachment& attachment, const BYTE*& bytes, size_t& cb) {
  const std::wstring which = L"attachment " + std::to_wstring(attachment.number) + L" of \"" + subject + L"\"";
  const LONG method = LongOf(attachment.props, PR_ATTACH_METHOD, NO_ATTACHMENT);
  const SBinary* data = DataOf(attachment.props);
  if (method == ATTACH_EMBEDDED_MSG)
    return {MAPI_E_NO_SUPPORT, which + L" is an embedded message, not a file; open it through MAPI"};
  if (!data && (method == ATTACH_BY_REFERENCE || method == ATTACH_BY_REF_RESOLVE || method == ATTACH_BY_REF_ONLY))
    return {MAPI_E_NOT_FOUND, which + L" is attached by reference: its data is the file '" +
                                  AnyTextOf(attachment.props, PR_ATTACH_PATHNAME_W) +
                                  L"', which the store does not keep"};
  if (!data) return {MAPI_E_NOT_FOUND, which + L" has no data"};
  bytes = data->lpb;
  cb = data->cb;
  return {};
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !Valid() || CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_handle;
};

Outcome SystemError(const std::wstring& what, DWORD error) {
  return {HRESULT_FROM_WIN32(error), what + L" (Windows error " + std::to_wstring(error) + L")"};
}

// `bytes` become the file `path`: written to a new file beside it, which then replaces it, so that a
// failure leaves an existing file as it was.
Outcome ReplaceFile(const std::wstring& path, const BYTE* bytes, size_t cb) {
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
  wchar_t temporary[MAX_PATH + 1] = {};
  if (!GetTempFileNameW(directory.c_str(), L"sav", 0, temporary))
    return SystemError(L"no temporary file can be made in '" + directory + L"'", GetLastError());
  const std::wstring temp = temporary;
  FileHandle file(
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD error = file.Valid() ? ERROR_SUCCESS : GetLastError();
  for (size_t at = 0; error == ERROR_SUCCESS && at < cb;) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(cb - at, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes + at, chunk, &written, nullptr))
      error = GetLastError();
    else if (written == 0)
      error = ERROR_WRITE_FAULT;
    at += written;
  }
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.get())) error = GetLastError();
  if (!file.Close() && error == ERROR_SUCCESS) error = GetLastError();
  if (error == ERROR_SUCCESS &&
      !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error == ERROR_SUCCESS) return {};
  DeleteFileW(temp.c_str());
  return SystemError(L"the file '" + path + L"' cannot be written", error);
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
  return text;
}

// The MIME type of a file by its extension ("application/octet-stream" when unknown).
std::wstring MimeTypeOf(const std::wstring& extension) {
  static const std::pair<const wchar_t*, const wchar_t*> kTypes[] = {
      {L".txt", L"text/plain"},
      {L".csv", L"text/csv"},
      {L".htm", L"text/html"},
      {L".html", L"text/html"},
      {L".xml", L"text/xml"},
      {L".png", L"image/png"},
      {L".jpg", L"image/jpeg"},
      {L".jpeg", L"image/jpeg"},
      {L".gif", L"image/gif"},
      {L".bmp", L"image/bmp"},
      {L".pdf", L"application/pdf"},
      {L".zip", L"application/zip"},
      {L".docx", L"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {L".xlsx", L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {L".pptx", L"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  const std::wstring lower = Lower(extension);
  for (const auto& [known, type] : kTypes)
    if (lower == known) return type;
  return L"application/octet-stream";
}

Outcome ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes) {
  FileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file.Valid() || !GetFileSizeEx(file.get(), &size))
    return SystemError(L"the file '" + path + L"' cannot be read", GetLastError());
  if (size.QuadPart > 0x7FFFFFF0) return {MAPI_E_TOO_BIG, L"the file '" + path + L"' is larger than a property"};
  bytes.resize(static_cast<size_t>(size.QuadPart));
  for (size_t at = 0; at < bytes.size();) {
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &read, nullptr) || read == 0)
      return SystemError(L"the file '" + path + L"' cannot be read", read ? GetLastError() : ERROR_HANDLE_EOF);
    at += read;
  }
  return {};
}

}  // namespace

Outcome FileAttachment(const std::wstring& path, uint32_t number, StoredAttachment& attachment) {
  std::vector<BYTE> bytes;
  if (const Outcome read = ReadWholeFile(path, bytes); !read.Ok()) return read;
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  const size_t dot = name.rfind(L'.');
  const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
  attachment = StoredAttachment{number, {}};
  PropBag& p = attachment.props;
  p.Put(PR_ATTACH_METHOD, StoredValue::Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE));
  for (const ULONG tag : {ULONG{PR_DISPLAY_NAME_W}, ULONG{PR_ATTACH_LONG_FILENAME_W}})
    p.Put(tag, StoredValue::Unicode(tag, name));
  if (!extension.empty()) p.Put(PR_ATTACH_EXTENSION_W, StoredValue::Unicode(PR_ATTACH_EXTENSION_W, extension));
  p.Put(PR_ATTACH_MIME_TAG_W, StoredValue::Unicode(PR_ATTACH_MIME_TAG_W, MimeTypeOf(extension)));
  p.Put(PR_RENDERING_POSITION, StoredValue::Long(PR_RENDERING_POSITION, -1));
  p.Put(PR_ATTACH_DATA_BIN, StoredValue::Binary(PR_ATTACH_DATA_BIN, bytes.data(), bytes.size()));
  return {};
}

int RunMessage(const std::vector<std::wstring>& args) {
  const wchar_t* usage = L"message (PROFILE | --user ALIAS) [PATH] --subject TEXT [--data DIR]";
  auto parsed = ParseMailArguments(args, {L"--user", L"--subject"});
  const size_t named = parsed && parsed->options.contains(L"--user") ? 0 : 1;
  if (!parsed || parsed->positional.size() < named || parsed->positional.size() > named + 1 ||
      !parsed->options.contains(L"--subject"))
    return Usage(usage);
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
  std::shared_ptr<const MailboxContent> content;
  const MailboxObject* message = nullptr;
  if (const Outcome found = FindMessage(store, *parsed, content, message); !found.Ok()) return Failed(found);
  PrintMessage(*content, *message);
  PrintOut(L"      Attachments: " + std::to_wstring(message->attachments.size()));
  for (const StoredAttachment& attachment : message->attachments) PrintOut(L"        " + AttachmentLine(attachment));
  return 0;
}

int RunSaveAttachment(const std::vector<std::wstring>& args) {
  const wchar_t* usage =
      L"save-attachment (PROFILE | --user ALIAS) [PATH] --subject TEXT --num N --out FILE [--data DIR]";
  auto parsed = ParseMailArguments(args, {L"--user", L"--subject", L"--num", L"--out"});
  const size_t named = parsed && parsed->options.contains(L"--user") ? 0 : 1;
  if (!parsed || parsed->positional.size() < named || parsed->positional.size() > named + 1 ||
      !parsed->options.contains(L"--subject") || !parsed->options.contains(L"--out"))
    return Usage(usage);
  const std::wstring numberText = parsed->Option(L"--num");
  if (numberText.empty() || numberText.size() > 9 ||
      !std::all_of(numberText.begin(), numberText.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
    return Usage(usage);
  const uint32_t number = static_cast<uint32_t>(std::stoul(numberText));
  StoreConfig store;
  if (const Outcome found = TargetMailbox(*parsed, store); !found.Ok()) return Failed(found);
  std::shared_ptr<const MailboxContent> content;
  const MailboxObject* message = nullptr;
  if (const Outcome found = FindMessage(store, *parsed, content, message); !found.Ok()) return Failed(found);
  const std::wstring subject = parsed->Option(L"--subject");
  const auto attachment = std::find_if(message->attachments.begin(), message->attachments.end(),
                                       [number](const StoredAttachment& each) { return each.number == number; });
  if (attachment == message->attachments.end())
    return Failed({MAPI_E_NOT_FOUND, L"\"" + subject + L"\" has no attachment " + numberText});
  const BYTE* bytes = nullptr;
  size_t cb = 0;
  if (const Outcome saved = SavedBytes(subject, *attachment, bytes, cb); !saved.Ok()) return Failed(saved);
  const std::wstring out = parsed->Option(L"--out");
  if (const Outcome written = ReplaceFile(out, bytes, cb); !written.Ok()) return Failed(written);
  PrintOut(L"Saved attachment " + numberText + L" of \"" + subject + L"\" (" + MethodName(attachment->props) + L", " +
           std::to_wstring(cb) + L" bytes) to " + out + L".");
  return 0;
}

}  // namespace mapisim::admin
