#include "store/Persistence.h"

#include "store/DataFileDetail.h"

#include "exchange/RuleValues.h"

#include "core/Faults.h"
#include "props/PropValues.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace mapisim {
namespace datafile {

FileHandle OpenFile(const std::wstring& path, DWORD access, DWORD disposition) {
  const HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace datafile

using namespace datafile;

namespace {

constexpr char kMagic[4] = {'M', 'S', 'I', 'M'};

std::wstring SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out(text ? text : L"", n);
  LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
  return out + L" (error " + std::to_wstring(code) + L")";
}

}  // namespace

Outcome datafile::Failure(HRESULT hr, const std::wstring& path, const std::wstring& what) {
  return {hr, L"'" + path + L"': " + what};
}

Outcome datafile::DiskError(const std::wstring& path, const wchar_t* action, DWORD code) {
  return Failure(MAPI_E_DISK_ERROR, path, std::wstring(action) + L": " + SystemText(code));
}

Outcome datafile::Corrupt(const std::wstring& path, const std::wstring& what) {
  return Failure(MAPI_E_CORRUPT_DATA, path, what);
}

uint32_t datafile::LoadU32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool datafile::ParseEntryHeader(const unsigned char* bytes, EntryHeader& header) {
  if (std::memcmp(bytes, kEntryMagic, sizeof kEntryMagic) != 0) return false;
  header.length = LoadU32(bytes + 4);
  header.crc = LoadU32(bytes + 8);
  header.previous = LoadU32(bytes + 12);
  header.generation = LoadU32(bytes + 16) | uint64_t{LoadU32(bytes + 20)} << 32;
  return true;
}

namespace {

// Bytes of a single fixed-size value, as the union holds it.
size_t FixedSize(ULONG type) {
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN: return 2;
    case PT_NULL:
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
    case PT_OBJECT: return 4;
    default:  // PT_DOUBLE, PT_CURRENCY, PT_APPTIME, PT_I8, PT_SYSTIME
      return 8;
  }
}

void* MVArray(const SPropValue& v) {
  void* p;
  std::memcpy(&p, reinterpret_cast<const unsigned char*>(&v.Value) + offsetof(SLongArray, lpl), sizeof p);
  return p;
}

void SetMVArray(SPropValue& v, const void* p) {
  std::memcpy(reinterpret_cast<unsigned char*>(&v.Value) + offsetof(SLongArray, lpl), &p, sizeof p);
}

void WriteCounted(PayloadWriter& out, const void* data, size_t cb) {
  out.U32(static_cast<uint32_t>(cb));
  out.Bytes(data, cb);
}

void WriteString(PayloadWriter& out, const char* s) { WriteCounted(out, s, std::strlen(s)); }
void WriteString(PayloadWriter& out, const wchar_t* s) { WriteCounted(out, s, std::wcslen(s) * sizeof(wchar_t)); }

}  // namespace

SCODE WriteValue(const SPropValue& v, PayloadWriter& out) {
  const Layout layout = LayoutOf(v.ulPropTag);
  const ULONG count = v.Value.MVl.cValues;
  switch (layout.shape) {
    case Shape::Fixed: out.Bytes(&v.Value, FixedSize(PROP_TYPE(v.ulPropTag))); return S_OK;
    case Shape::String8: WriteString(out, v.Value.lpszA); return S_OK;
    case Shape::Unicode: WriteString(out, v.Value.lpszW); return S_OK;
    case Shape::Binary: WriteCounted(out, v.Value.bin.lpb, v.Value.bin.cb); return S_OK;
    case Shape::Guid: out.Bytes(v.Value.lpguid, sizeof(GUID)); return S_OK;
    case Shape::MVFixed: WriteCounted(out, MVArray(v), size_t{count} * layout.elementSize); return S_OK;
    case Shape::MVString8:
      out.U32(count);
      for (ULONG i = 0; i < count; ++i) WriteString(out, v.Value.MVszA.lppszA[i]);
      return S_OK;
    case Shape::MVUnicode:
      out.U32(count);
      for (ULONG i = 0; i < count; ++i) WriteString(out, v.Value.MVszW.lppszW[i]);
      return S_OK;
    case Shape::MVBinary:
      out.U32(count);
      for (ULONG i = 0; i < count; ++i) WriteCounted(out, v.Value.MVbin.lpbin[i].lpb, v.Value.MVbin.lpbin[i].cb);
      return S_OK;
    case Shape::Restriction:
    case Shape::Actions: return WriteTreeValue(v, out);
    case Shape::Invalid: break;
  }
  return MAPI_E_INVALID_TYPE;
}

namespace {

bool ReadCounted(PayloadReader& in, const unsigned char*& data, uint32_t& cb) {
  return in.U32(cb) && in.Bytes(cb, data);
}

// A counted string of `Char` as a terminated copy; false when the byte count is not whole characters.
template <class Char>
bool ReadString(PayloadReader& in, std::basic_string<Char>& out) {
  const unsigned char* data = nullptr;
  uint32_t cb = 0;
  if (!ReadCounted(in, data, cb) || cb % sizeof(Char) != 0) return false;
  out.assign(cb / sizeof(Char), Char{});
  std::memcpy(out.data(), data, cb);
  return true;
}

template <class Char>
bool ReadStrings(PayloadReader& in, ULONG tag, StoredValue& out) {
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  std::vector<std::basic_string<Char>> strings;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadString(in, strings.emplace_back())) return false;
  }
  std::vector<const Char*> pointers;
  for (const auto& s : strings) pointers.push_back(s.c_str());
  SPropValue v{tag, 0, {}};
  v.Value.MVl.cValues = count;
  SetMVArray(v, pointers.data());
  return SUCCEEDED(StoredValue::Make(v, out));
}

bool ReadBinaries(PayloadReader& in, ULONG tag, StoredValue& out) {
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  std::vector<SBinary> binaries;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* data = nullptr;
    uint32_t cb = 0;
    if (!ReadCounted(in, data, cb)) return false;
    binaries.push_back(SBinary{cb, const_cast<LPBYTE>(data)});
  }
  SPropValue v{tag, 0, {}};
  v.Value.MVbin = SBinaryArray{count, binaries.data()};
  return SUCCEEDED(StoredValue::Make(v, out));
}

}  // namespace

struct datafile::KeepFileOpen::Opened {
  std::shared_ptr<const FileVersion> version;
  FileHandle handle;
};

namespace {

thread_local KeepFileOpen::Opened* t_opened = nullptr;

}  // namespace

KeepFileOpen::KeepFileOpen() {
  if (t_opened) return;
  m_opened = std::make_unique<Opened>();
  t_opened = m_opened.get();
}

KeepFileOpen::~KeepFileOpen() {
  if (m_opened) t_opened = nullptr;
}

bool datafile::SameEntry(HANDLE file, uint64_t offset, uint32_t crc) {
  unsigned char bytes[kEntryHeaderSize] = {};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  EntryHeader entry;
  return ReadFile(file, bytes, sizeof bytes, &read, &at) && read == sizeof bytes && ParseEntryHeader(bytes, entry) &&
         entry.crc == crc;
}

namespace {

// The file of that version, open; NULL when it changed since or cannot be read.
HANDLE OpenVersion(const std::shared_ptr<const FileVersion>& file, FileHandle& owned) {
  if (t_opened && t_opened->version == file) return t_opened->handle.get();
  FileHandle handle = OpenFile(file->path, GENERIC_READ, OPEN_EXISTING);
  DataFileHeader header;
  if (!handle || !ReadHeader(handle.get(), file->path, file->kind, header, Trailer::Journal).Ok() ||
      !(header == file->header) || (file->entryOffset && !SameEntry(handle.get(), file->entryOffset, file->entryCrc)))
    return nullptr;
  if (!t_opened) {
    owned = std::move(handle);
    return owned.get();
  }
  t_opened->version = file;
  t_opened->handle = std::move(handle);
  return t_opened->handle.get();
}

// A large value left in its data file; a whole write of the file moves it to its new place.
class FileValue : public ValueSource {
 public:
  FileValue(std::shared_ptr<const FileVersion> file, uint64_t offset, uint32_t length, ULONG tag)
      : m_file(std::move(file)), m_offset(offset), m_length(length), m_tag(tag) {}

  bool Encoded(std::string& bytes) const override {
    std::shared_ptr<const FileVersion> file;
    uint64_t offset = 0;
    {
      std::lock_guard lock(m_mutex);
      file = m_file;
      offset = m_offset;
    }
    FileHandle owned;
    const HANDLE handle = OpenVersion(file, owned);
    if (!handle) return false;
    bytes.resize(m_length);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(handle, bytes.data(), m_length, &read, &at) || read != m_length) return false;
    return m_length >= 4 && LoadU32(reinterpret_cast<const unsigned char*>(bytes.data())) == m_length - 4;
  }

  StoredValue Load() const override {
    std::string bytes;
    StoredValue value;
    if (Encoded(bytes)) {
      PayloadReader in(bytes);
      if (ReadValue(in, m_tag, value) && in.AtEnd()) return value;
    }
    return StoredValue::Error(PROP_ID(m_tag), MAPI_E_CORRUPT_DATA);
  }

  void MoveTo(const std::shared_ptr<const FileVersion>& file, uint64_t offset) const {
    std::lock_guard lock(m_mutex);
    m_file = file;
    m_offset = offset;
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::shared_ptr<const FileVersion> m_file;
  mutable uint64_t m_offset;
  const uint32_t m_length;  // the count and the bytes
  const ULONG m_tag;
};

// The value of `cb` bytes at `data` (read at `start` of the reader) left in its file.
StoredValue DeferredValue(const DeferTo& defer, size_t start, ULONG tag, const unsigned char* data, uint32_t cb) {
  size_t size = 0;
  if (PROP_TYPE(tag) == PT_BINARY) {
    SPropValue v{tag, 0, {}};
    v.Value.bin = SBinary{cb, const_cast<LPBYTE>(data)};
    MeasureValue(v, size);
    size += RoundPiece(sizeof(SPropValue));
  } else {
    size = StoredValue::TextSize(tag, data, cb);
  }
  return StoredValue::Deferred(tag, std::make_shared<FileValue>(defer.file, defer.offset + start, cb + 4, tag), size);
}

}  // namespace

void datafile::MoveDeferred(const Moves& moves, const std::shared_ptr<const FileVersion>& version) {
  for (const auto& [source, at] : moves) static_cast<const FileValue*>(source)->MoveTo(version, at);
}

bool ReadValue(PayloadReader& in, ULONG tag, StoredValue& out, const DeferTo* defer) {
  const Layout layout = LayoutOf(tag);
  SPropValue v{tag, 0, {}};
  const unsigned char* data = nullptr;
  uint32_t cb = 0;
  const size_t start = in.Consumed();
  const auto deferred = [&] {
    if (!defer || cb < kDeferredValueBytes) return false;
    out = DeferredValue(*defer, start, tag, data, cb);
    return true;
  };
  switch (layout.shape) {
    case Shape::Fixed:
      if (!in.Bytes(FixedSize(PROP_TYPE(tag)), data)) return false;
      std::memcpy(&v.Value, data, FixedSize(PROP_TYPE(tag)));
      break;
    case Shape::String8:
      if (!ReadCounted(in, data, cb)) return false;
      if (!deferred()) out = StoredValue::Text(tag, data, cb);
      return true;
    case Shape::Unicode:
      if (!ReadCounted(in, data, cb) || cb % sizeof(wchar_t) != 0) return false;
      if (!deferred()) out = StoredValue::Text(tag, data, cb);
      return true;
    case Shape::Binary:
      if (!ReadCounted(in, data, cb)) return false;
      if (deferred()) return true;
      v.Value.bin = SBinary{cb, const_cast<LPBYTE>(data)};
      break;
    case Shape::Guid:
      if (!in.Bytes(sizeof(GUID), data)) return false;
      v.Value.lpguid = reinterpret_cast<LPGUID>(const_cast<unsigned char*>(data));
      break;
    case Shape::MVFixed:
      if (!ReadCounted(in, data, cb) || cb % layout.elementSize != 0) return false;
      v.Value.MVl.cValues = static_cast<ULONG>(cb / layout.elementSize);
      SetMVArray(v, data);
      break;
    case Shape::MVString8: return ReadStrings<char>(in, tag, out);
    case Shape::MVUnicode: return ReadStrings<wchar_t>(in, tag, out);
    case Shape::MVBinary: return ReadBinaries(in, tag, out);
    case Shape::Restriction:
    case Shape::Actions: return ReadTreeValue(in, tag, out);
    case Shape::Invalid: return false;
  }
  // Make copies the pieces (unaligned in the payload is fine: it copies bytes).
  return SUCCEEDED(StoredValue::Make(v, out));
}

std::wstring DefaultDataDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  const std::wstring base = n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L".");
  return JoinPath(base, L"MAPISim");
}

std::wstring ResolveDataDirectory(const std::wstring& chosen) {
  return chosen.empty() ? DefaultDataDirectory() : chosen;
}

Outcome EnsureDirectory(const std::wstring& directory) {
  if (CreateDirectoryW(directory.c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  return DiskError(directory, L"cannot create the data directory", code);
}

std::wstring JoinPath(const std::wstring& directory, std::wstring_view name) {
  std::wstring path = directory;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path.append(name);
}

namespace {

FileHandle OpenDirectory(const std::wstring& directory) {
  const HANDLE h =
      CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

Outcome DirectoryIdentity(const std::wstring& directory, std::wstring& identity) {
  const FileHandle handle = OpenDirectory(directory);
  if (!handle) return DiskError(directory, L"cannot open the data directory", GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info))
    return DiskError(directory, L"cannot read the data directory's identity", GetLastError());
  identity = Hex(info.dwVolumeSerialNumber).substr(2) + L"." + Hex(info.nFileIndexHigh).substr(2) +
             Hex(info.nFileIndexLow).substr(2);
  return {};
}

namespace {

// The image name of a running process, empty when it cannot be read.
std::wstring ProcessName(DWORD pid) {
  const FileHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  wchar_t path[MAX_PATH] = {};
  DWORD cch = MAX_PATH;
  if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &cch)) return {};
  const std::wstring full(path, cch);
  return full.substr(full.find_last_of(L"\\/") + 1);
}

bool AllOf(std::wstring_view text, int (*test)(wint_t)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](wchar_t c) { return test(c) != 0; });
}

// The names ReplaceFile gives its temporary files: "<file>.tmp-<32 hex digits>", and
// "<file>.tmp<pid>-<n>" as earlier versions named them.
bool IsTemporaryName(std::wstring_view name) {
  const size_t at = name.rfind(L".tmp");
  if (at == std::wstring_view::npos || at == 0) return false;
  const std::wstring_view suffix = name.substr(at + 4);
  const size_t dash = suffix.find(L'-');
  if (dash == 0) return suffix.size() == 33 && AllOf(suffix.substr(1), iswxdigit);
  return dash != std::wstring_view::npos && AllOf(suffix.substr(0, dash), iswdigit) &&
         AllOf(suffix.substr(dash + 1), iswdigit);
}

// Removes what writers that died mid-write left; the caller holds the directory's lock, so no
// writer is at work.
void RemoveStaleTemporaries(const std::wstring& directory) {
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW(JoinPath(directory, L"*.tmp*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(found.cFileName))
      DeleteFileW(JoinPath(directory, found.cFileName).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// True the first time a directory of that identity is locked in this process.
bool FirstLockHere(const std::wstring& identity) {
  static std::mutex& mutex = *new std::mutex;
  static std::set<std::wstring>& seen = *new std::set<std::wstring>;  // never destroyed, like all shared state
  std::lock_guard guard(mutex);
  return seen.insert(identity).second;
}

struct LockObjects {
  HANDLE mutex = nullptr;
  volatile long* holder = nullptr;
};

// The named mutex and holder record of a directory identity, opened on its first lock in the process
// and kept open (never closed, like all shared state): a lock then costs the identity and the wait
// only, which matters to a submission that locks once per mailbox it changes.
Outcome LockObjectsOf(const std::wstring& directory, const std::wstring& identity, LockObjects& out) {
  static std::mutex& mutex = *new std::mutex;
  static std::map<std::wstring, LockObjects>& opened = *new std::map<std::wstring, LockObjects>;
  std::lock_guard guard(mutex);
  if (const auto known = opened.find(identity); known != opened.end()) {
    out = known->second;
    return {};
  }
  const HANDLE lock = CreateMutexW(nullptr, FALSE, (L"Local\\MAPISim.Data." + identity).c_str());
  if (!lock) return DiskError(directory, L"cannot create the data lock", GetLastError());
  const HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(long),
                                          (L"Local\\MAPISim.DataHolder." + identity).c_str());
  void* view = block ? MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(long)) : nullptr;
  if (!view) {
    const DWORD code = GetLastError();
    if (block) CloseHandle(block);
    CloseHandle(lock);
    return DiskError(directory, L"cannot create the data lock's holder record", code);
  }
  // The mapping's handle stays open with its view: Wine drops a name whose last handle is closed.
  out = opened[identity] = LockObjects{lock, static_cast<volatile long*>(view)};
  return {};
}

}  // namespace

DirectoryLock::DirectoryLock(const std::wstring& directory, unsigned long timeoutMs) {
  m_status = Acquire(directory, timeoutMs);
}

Outcome DirectoryLock::Acquire(const std::wstring& directory, unsigned long timeoutMs) {
  std::wstring identity;
  if (Outcome found = DirectoryIdentity(directory, identity); !found.Ok()) return found;
  LockObjects objects;
  if (Outcome made = LockObjectsOf(directory, identity, objects); !made.Ok()) return made;
  m_mutex = objects.mutex;
  m_holder = objects.holder;
  // WAIT_ABANDONED: the last holder died; its writes were atomic, so the files are whole.
  const DWORD wait = WaitForSingleObject(m_mutex, timeoutMs);
  if (wait == WAIT_FAILED) return DiskError(directory, L"cannot wait for the data lock", GetLastError());
  if (wait == WAIT_TIMEOUT) {
    const DWORD holder = static_cast<DWORD>(InterlockedCompareExchange(m_holder, 0, 0));
    const std::wstring name = holder ? ProcessName(holder) : std::wstring();
    const std::wstring who = holder ? L"process " + std::to_wstring(holder) + (name.empty() ? L"" : L" (" + name + L")")
                                    : std::wstring(L"another process");
    const std::wstring waited =
        timeoutMs % 1000 ? std::to_wstring(timeoutMs) + L" ms" : std::to_wstring(timeoutMs / 1000) + L" s";
    return Failure(MAPI_E_TIMEOUT, directory,
                   who + L" holds the data directory's lock and did not release it within " + waited);
  }
  m_held = true;
  InterlockedExchange(m_holder, static_cast<long>(GetCurrentProcessId()));
  if (FirstLockHere(identity) || wait == WAIT_ABANDONED) RemoveStaleTemporaries(directory);
  return {};
}

DirectoryLock::~DirectoryLock() {
  if (!m_held) return;
  InterlockedExchange(m_holder, 0);
  ReleaseMutex(m_mutex);
}

Outcome ReplaceFile(const std::wstring& path,
                    const std::function<Outcome(HANDLE file, const std::wstring& temporary)>& write) {
  GUID unique{};
  CoCreateGuid(&unique);
  std::wstring temporary = path + L".tmp-";
  for (const BYTE b : std::string_view(reinterpret_cast<const char*>(&unique), sizeof unique))
    temporary += Hex(b, 2).substr(2);
  Outcome written;
  {
    const FileHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_NEW);
    if (!file) return DiskError(temporary, L"cannot create the temporary file", GetLastError());
    written = write(file.get(), temporary);
    if (written.Ok() && !FlushFileBuffers(file.get()))
      written = DiskError(temporary, L"cannot write the temporary file", GetLastError());
  }
  if (!written.Ok()) {
    DeleteFileW(temporary.c_str());
    return written;
  }
  HRESULT injected = S_OK;
  if (TakeInjectedFault(kReplaceFault, &injected)) {
    DeleteFileW(temporary.c_str());
    return Failure(injected, path, L"replacing the file failed (injected fault)");
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return DiskError(path, L"cannot replace the file", code);
  }
  return {};
}

void PayloadWriter::U32(uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  Bytes(b, 4);
}

void PayloadWriter::Bytes(const void* data, size_t cb) {
  if (cb) m_data.append(static_cast<const char*>(data), cb);
}

bool PayloadReader::U32(uint32_t& v) {
  const unsigned char* p = nullptr;
  if (!Bytes(4, p)) return false;
  v = LoadU32(p);
  return true;
}

bool PayloadReader::Bytes(size_t cb, const unsigned char*& out) {
  if (cb > m_data.size() - m_pos) return false;
  out = reinterpret_cast<const unsigned char*>(m_data.data()) + m_pos;
  m_pos += cb;
  return true;
}

SCODE WriteBag(const PropBag& bag, PayloadWriter& out, MovedValues* moved) {
  std::string encoded;
  out.U32(static_cast<uint32_t>(bag.Entries().size()));
  for (const auto& [id, entry] : bag.Entries()) {
    out.U32(entry.tag);
    out.U32(entry.value.Tag());
    // A value still in its file is copied from there, not built in memory.
    if (const ValueSource* source = entry.value.Source()) {
      if (!source->Encoded(encoded)) return MAPI_E_CORRUPT_DATA;
      if (moved) moved->emplace_back(source, out.Data().size());
      out.Bytes(encoded.data(), encoded.size());
    } else if (const SCODE sc = WriteValue(entry.value.Value(), out); FAILED(sc)) {
      return sc;
    }
  }
  return S_OK;
}

bool ReadBag(PayloadReader& in, PropBag& bag, const DeferTo* defer) {
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = 0;
    uint32_t valueTag = 0;
    StoredValue value;
    if (!in.U32(tag) || !in.U32(valueTag) || PROP_ID(tag) != PROP_ID(valueTag) ||
        !ReadValue(in, valueTag, value, defer))
      return false;
    bag.Put(tag, std::move(value));
  }
  return true;
}

namespace {

constexpr size_t kPiece = size_t{1} << 20;  // bytes read or written at a time

struct CrcTables {
  uint32_t t[8][256];
};

// Slicing by 8: t[0] is the classic byte table, t[k] the effect of a byte followed by k zero bytes.
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables.t[0][i] = crc;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
  return tables;
}

constexpr CrcTables kCrc = MakeCrcTables();

std::string EncodeHeader(uint32_t kind, const DataFileHeader& header) {
  PayloadWriter out;
  out.Bytes(kMagic, sizeof kMagic);
  out.U32(header.version);
  out.U32(kind);
  out.U32(header.length);
  out.U32(header.crc);
  out.U32(static_cast<uint32_t>(header.generation));
  out.U32(static_cast<uint32_t>(header.generation >> 32));
  return out.Data();
}

Outcome ReadLastWrite(HANDLE file, const std::wstring& path, uint64_t& lastWrite) {
  FILETIME written{};
  if (!GetFileTime(file, nullptr, nullptr, &written))
    return DiskError(path, L"cannot read the file's time", GetLastError());
  lastWrite = uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime;
  return {};
}

}  // namespace

size_t datafile::HeaderSize(const DataFileHeader& header) {
  return header.version == 1 ? kVersion1HeaderSize : kDataHeaderSize;
}

Outcome datafile::ReadHeader(HANDLE file, const std::wstring& path, uint32_t kind, DataFileHeader& header,
                             Trailer trailer, uint64_t* fileSize) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return DiskError(path, L"cannot read the file's size", GetLastError());
  if (size.QuadPart > 0x7FFFFFFF) return Corrupt(path, L"the file is too large to be a data file");
  unsigned char bytes[kDataHeaderSize] = {};
  DWORD read = 0;
  if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr))
    return DiskError(path, L"cannot read the file", GetLastError());
  const auto cutShort = [&] {
    return Corrupt(path, L"the file is cut short (" + std::to_wstring(read) + L" bytes, no whole header)");
  };
  if (read < kVersion1HeaderSize) return cutShort();
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return Corrupt(path, L"not a MAPISim data file (bad magic)");
  header.version = LoadU32(bytes + 4);
  if (header.version < 1 || header.version > kDataFormatVersion)
    return Corrupt(path, L"unsupported format version " + std::to_wstring(header.version) +
                             L" (this simulator reads 1 to " + std::to_wstring(kDataFormatVersion) + L")");
  const size_t headerSize = HeaderSize(header);
  if (read < headerSize) return cutShort();
  if (LoadU32(bytes + 8) != kind) return Corrupt(path, L"the file holds another kind of data");
  header.length = LoadU32(bytes + 12);
  header.crc = LoadU32(bytes + 16);
  header.generation = header.version == 1 ? 0 : LoadU32(bytes + 20) | uint64_t{LoadU32(bytes + 24)} << 32;
  const uint64_t actual = static_cast<uint64_t>(size.QuadPart) - headerSize;
  // Journal entries may follow the payload of a file that keeps one.
  const bool trailing = trailer == Trailer::Journal && header.version >= 3 && header.length < actual;
  if (header.length != actual && !trailing)
    return Corrupt(path, header.length > actual
                             ? L"the file is cut short (" + std::to_wstring(actual) + L" of " +
                                   std::to_wstring(header.length) + L" payload bytes)"
                             : L"the file has " + std::to_wstring(actual - header.length) + L" bytes past its end");
  LARGE_INTEGER payload{};
  payload.QuadPart = static_cast<LONGLONG>(headerSize);
  if (!SetFilePointerEx(file, payload, nullptr, FILE_BEGIN))
    return DiskError(path, L"cannot read the file", GetLastError());
  if (fileSize) *fileSize = static_cast<uint64_t>(size.QuadPart);
  return {};
}

namespace {

// A payload read in pieces into a window that keeps the bytes not yet decoded; the window grows
// with the record being decoded, so that reading stays linear in the payload's size.
class PayloadSource {
 public:
  PayloadSource(HANDLE file, const std::wstring& path, uint32_t length, uint64_t offset)
      : m_file(file), m_path(path), m_left(length), m_windowOffset(offset) {}

  std::string_view Window() const { return std::string_view(m_window).substr(m_pos); }
  // The file offset of the window's first byte.
  uint64_t WindowOffset() const { return m_windowOffset + m_pos; }
  void Consume(size_t cb) { m_pos += cb; }
  bool Exhausted() const { return m_left == 0; }
  // Reads more of the payload into the window; false at its end or on a read error (Error()).
  bool More() {
    if (m_left == 0 || !m_error.Ok()) return false;
    m_window.erase(0, m_pos);
    m_windowOffset += m_pos;
    m_pos = 0;
    const size_t cb = std::min<size_t>(m_left, std::max(kPiece, m_window.size()));
    const size_t old = m_window.size();
    m_window.resize(old + cb);
    DWORD read = 0;
    const BOOL ok = ReadFile(m_file, m_window.data() + old, static_cast<DWORD>(cb), &read, nullptr);
    if (!ok || read != cb) {
      m_error = DiskError(m_path, L"cannot read the file", ok ? ERROR_HANDLE_EOF : GetLastError());
      m_window.resize(old);
      return false;
    }
    m_crc = Crc32(std::string_view(m_window).substr(old), m_crc);
    m_left -= static_cast<uint32_t>(cb);
    return true;
  }
  // Reads what is left, for its checksum only.
  void Drain() {
    while (More()) m_pos = m_window.size();
  }
  uint32_t Crc() const { return m_crc; }
  const Outcome& Error() const { return m_error; }

 private:
  HANDLE m_file;
  const std::wstring& m_path;
  uint32_t m_left;
  uint64_t m_windowOffset;  // of m_window[0]
  std::string m_window;
  size_t m_pos = 0;
  uint32_t m_crc = 0;
  Outcome m_error;
};

// Decodes the next item with `decode` (a fresh attempt each time), reading more of the payload while
// the window holds only part of it; false when the payload ends first or a read fails.
template <class Decode>
bool DecodeNext(PayloadSource& source, const Decode& decode) {
  do {
    PayloadReader in(source.Window());
    if (decode(in)) {
      source.Consume(in.Consumed());
      return true;
    }
  } while (source.More());
  return false;
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t previous) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  uint32_t crc = ~previous;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t low = crc ^ LoadU32(p);
    const uint32_t high = LoadU32(p + 4);
    crc = kCrc.t[7][low & 0xFF] ^ kCrc.t[6][(low >> 8) & 0xFF] ^ kCrc.t[5][(low >> 16) & 0xFF] ^ kCrc.t[4][low >> 24] ^
          kCrc.t[3][high & 0xFF] ^ kCrc.t[2][(high >> 8) & 0xFF] ^ kCrc.t[1][(high >> 16) & 0xFF] ^
          kCrc.t[0][high >> 24];
  }
  for (; n > 0; ++p, --n) crc = kCrc.t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Outcome datafile::WriteAll(HANDLE file, const std::wstring& path, const wchar_t* what, std::string_view bytes) {
  DWORD toWrite = static_cast<DWORD>(bytes.size());
  HRESULT ignored = S_OK;
  if (TakeInjectedFault(kShortWriteFault, &ignored)) toWrite /= 2;
  DWORD written = 0;
  DWORD code = ERROR_SUCCESS;
  if (!WriteFile(file, bytes.data(), toWrite, &written, nullptr))
    code = GetLastError();
  else if (written != bytes.size())
    code = ERROR_DISK_FULL;  // a write that stops short without an error: the disk is full
  if (code == ERROR_SUCCESS) return {};
  return DiskError(path,
                   (L"cannot write " + std::wstring(what) + L" (" + std::to_wstring(written) + L" of " +
                    std::to_wstring(bytes.size()) + L" bytes written)")
                       .c_str(),
                   code);
}

Outcome WriteToTemporary(HANDLE file, const std::wstring& temporary, std::string_view bytes) {
  return WriteAll(file, temporary, L"the temporary file", bytes);
}

Outcome WriteDataFile(const std::wstring& path, uint32_t kind, std::string_view payload) {
  return ReplaceFile(path, [&](HANDLE file, const std::wstring& temporary) {
    return WriteToTemporary(file, temporary, EncodeDataFile(kind, payload));
  });
}

std::string EncodeDataFile(uint32_t kind, std::string_view payload) {
  const DataFileHeader header{kDataFormatVersion, static_cast<uint32_t>(payload.size()), Crc32(payload), 0};
  return EncodeHeader(kind, header).append(payload);
}

Outcome ReadDataFileState(const std::wstring& path, uint32_t kind, FileState& state, Trailer trailer) {
  const FileHandle file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {S_FALSE, {}};
    return DiskError(path, L"cannot open the file", code);
  }
  if (Outcome outcome = ReadLastWrite(file.get(), path, state.lastWrite); !outcome.Ok()) return outcome;
  return ReadHeader(file.get(), path, kind, state.header, trailer, &state.size);
}

Outcome ReadDataFileHeader(const std::wstring& path, uint32_t kind, DataFileHeader& header, Trailer trailer) {
  FileState state;
  Outcome outcome = ReadDataFileState(path, kind, state, trailer);
  header = state.header;
  return outcome;
}

Outcome ReadRecordFile(const std::wstring& path, uint32_t kind, std::vector<PropBag>& records, DataFileHeader* header,
                       Trailer trailer) {
  records.clear();
  FileHandle opened = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!opened) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {S_FALSE, {}};
    return DiskError(path, L"cannot open the file", code);
  }
  const HANDLE file = opened.get();
  auto version = std::make_shared<FileVersion>();
  version->path = path;
  version->kind = kind;
  DataFileHeader read;
  if (Outcome outcome = ReadHeader(file, path, kind, read, trailer); !outcome.Ok()) return outcome;
  version->header = read;
  PayloadSource source(file, path, read.length, HeaderSize(read));
  DeferTo defer{version, 0};
  uint32_t count = 0;
  bool wellFormed = DecodeNext(source, [&](PayloadReader& in) { return in.U32(count); });
  for (uint32_t i = 0; wellFormed && i < count; ++i) {
    wellFormed = DecodeNext(source, [&](PayloadReader& in) {
      PropBag bag;
      defer.offset = source.WindowOffset();
      if (!ReadBag(in, bag, &defer)) return false;
      records.push_back(std::move(bag));
      return true;
    });
  }
  wellFormed = wellFormed && source.Window().empty() && source.Exhausted();
  source.Drain();
  if (!source.Error().Ok()) {
    records.clear();
    return source.Error();
  }
  // A damaged payload is reported as such even where it also fails to decode.
  if (source.Crc() != read.crc) {
    records.clear();
    return Corrupt(path, L"checksum mismatch (the content is damaged)");
  }
  if (!wellFormed) {
    records.clear();
    return Corrupt(path, L"the records are malformed");
  }
  if (header) *header = read;
  return {};
}

Outcome datafile::WriteRecord(const std::wstring& path, const PropBag& bag, PayloadWriter& out, uint64_t outOffset,
                              Moves& moves) {
  MovedValues moved;
  if (const SCODE sc = WriteBag(bag, out, &moved); FAILED(sc))
    return Failure(sc, path,
                   sc == MAPI_E_CORRUPT_DATA ? L"a value could not be read again from the file it came from"
                                             : L"a property has a type that cannot be stored");
  for (const auto& [source, at] : moved) moves.emplace_back(source, outOffset + at);
  return {};
}

Outcome WriteRecordFile(const std::wstring& path, uint32_t kind, const std::vector<PropBag>& records,
                        uint64_t generation, DataFileHeader* written) {
  DataFileHeader header{kDataFormatVersion, 0, 0, generation};
  Moves moves;  // deferred values and their new offsets
  const Outcome outcome = ReplaceFile(path, [&](HANDLE file, const std::wstring& temporary) -> Outcome {
    // The header goes first as a placeholder and is written again once the payload is known.
    if (Outcome out = WriteToTemporary(file, temporary, EncodeHeader(kind, header)); !out.Ok()) return out;
    uint64_t length = 0;
    PayloadWriter out;
    const KeepFileOpen keep;  // closed before the file is replaced
    const auto flush = [&]() -> Outcome {
      header.crc = Crc32(out.Data(), header.crc);
      length += out.Data().size();
      Outcome result = WriteToTemporary(file, temporary, out.Data());
      out.Clear();
      return result;
    };
    out.U32(static_cast<uint32_t>(records.size()));
    for (const PropBag& bag : records) {
      if (Outcome result = WriteRecord(path, bag, out, kDataHeaderSize + length, moves); !result.Ok()) return result;
      if (out.Data().size() >= kPiece)
        if (Outcome result = flush(); !result.Ok()) return result;
    }
    if (Outcome result = flush(); !result.Ok()) return result;
    if (length > 0x7FFFFFFF - kDataHeaderSize)
      return Failure(MAPI_E_NOT_ENOUGH_DISK, path, L"the content is too large for a data file");
    header.length = static_cast<uint32_t>(length);
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
      return DiskError(path, L"cannot write the file", GetLastError());
    return WriteToTemporary(file, temporary, EncodeHeader(kind, header));
  });
  if (!outcome.Ok()) return outcome;
  if (written) *written = header;
  // The values left in the old file are now read from their places in the new one.
  if (!moves.empty()) MoveDeferred(moves, std::make_shared<FileVersion>(FileVersion{path, kind, header, 0, 0}));
  return outcome;
}

}  // namespace mapisim
