#include "store/Persistence.h"

#include "exchange/RuleValues.h"

#include "core/Faults.h"
#include "props/PropValues.h"
#include "core/Text.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>
#include <set>

namespace mapisim {
namespace {

constexpr char kMagic[4] = {'M', 'S', 'I', 'M'};

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

FileHandle OpenFile(const std::wstring& path, DWORD access, DWORD disposition) {
  const HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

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

Outcome Failure(HRESULT hr, const std::wstring& path, const std::wstring& what) {
  return {hr, L"'" + path + L"': " + what};
}

Outcome DiskError(const std::wstring& path, const wchar_t* action, DWORD code) {
  return Failure(MAPI_E_DISK_ERROR, path, std::wstring(action) + L": " + SystemText(code));
}

uint32_t LoadU32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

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

bool ReadValue(PayloadReader& in, ULONG tag, StoredValue& out) {
  const Layout layout = LayoutOf(tag);
  SPropValue v{tag, 0, {}};
  const unsigned char* data = nullptr;
  uint32_t cb = 0;
  switch (layout.shape) {
    case Shape::Fixed:
      if (!in.Bytes(FixedSize(PROP_TYPE(tag)), data)) return false;
      std::memcpy(&v.Value, data, FixedSize(PROP_TYPE(tag)));
      break;
    case Shape::String8: {
      std::string s;
      if (!ReadString(in, s)) return false;
      out = StoredValue::String8(tag, s);
      return !out.Empty();
    }
    case Shape::Unicode: {
      std::wstring s;
      if (!ReadString(in, s)) return false;
      out = StoredValue::Unicode(tag, s);
      return !out.Empty();
    }
    case Shape::Binary:
      if (!ReadCounted(in, data, cb)) return false;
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

// The directory's volume serial number and file index: the same through every spelling of its path.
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

// The names ReplaceFileContent gives its temporary files: "<file>.tmp-<32 hex digits>", and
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

}  // namespace

void DirectoryLock::CloseHandleOf::operator()(void* handle) const { CloseHandle(handle); }
void DirectoryLock::UnmapView::operator()(volatile long* view) const { UnmapViewOfFile(const_cast<long*>(view)); }

DirectoryLock::DirectoryLock(const std::wstring& directory, unsigned long timeoutMs) {
  m_status = Acquire(directory, timeoutMs);
}

Outcome DirectoryLock::Acquire(const std::wstring& directory, unsigned long timeoutMs) {
  std::wstring identity;
  if (Outcome found = DirectoryIdentity(directory, identity); !found.Ok()) return found;
  m_mutex.reset(CreateMutexW(nullptr, FALSE, (L"Local\\MAPISim.Data." + identity).c_str()));
  if (!m_mutex) return DiskError(directory, L"cannot create the data lock", GetLastError());
  m_holderBlock.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(long),
                                         (L"Local\\MAPISim.DataHolder." + identity).c_str()));
  if (m_holderBlock)
    m_holder.reset(static_cast<volatile long*>(MapViewOfFile(m_holderBlock.get(), FILE_MAP_WRITE, 0, 0, sizeof(long))));
  if (!m_holder) return DiskError(directory, L"cannot create the data lock's holder record", GetLastError());
  // WAIT_ABANDONED: the last holder died; its writes were atomic, so the files are whole.
  const DWORD wait = WaitForSingleObject(m_mutex.get(), timeoutMs);
  if (wait == WAIT_FAILED) return DiskError(directory, L"cannot wait for the data lock", GetLastError());
  if (wait == WAIT_TIMEOUT) {
    const DWORD holder = static_cast<DWORD>(InterlockedCompareExchange(m_holder.get(), 0, 0));
    const std::wstring name = holder ? ProcessName(holder) : std::wstring();
    const std::wstring who = holder ? L"process " + std::to_wstring(holder) + (name.empty() ? L"" : L" (" + name + L")")
                                    : std::wstring(L"another process");
    const std::wstring waited =
        timeoutMs % 1000 ? std::to_wstring(timeoutMs) + L" ms" : std::to_wstring(timeoutMs / 1000) + L" s";
    return Failure(MAPI_E_TIMEOUT, directory,
                   who + L" holds the data directory's lock and did not release it within " + waited);
  }
  m_held = true;
  InterlockedExchange(m_holder.get(), static_cast<long>(GetCurrentProcessId()));
  if (FirstLockHere(identity) || wait == WAIT_ABANDONED) RemoveStaleTemporaries(directory);
  return {};
}

DirectoryLock::~DirectoryLock() {
  if (!m_held) return;
  InterlockedExchange(m_holder.get(), 0);
  ReleaseMutex(m_mutex.get());
}

Outcome ReplaceFileContent(const std::wstring& path, std::string_view bytes) {
  GUID unique{};
  CoCreateGuid(&unique);
  std::wstring temporary = path + L".tmp-";
  for (const BYTE b : std::string_view(reinterpret_cast<const char*>(&unique), sizeof unique))
    temporary += Hex(b, 2).substr(2);
  {
    const FileHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_NEW);
    if (!file) return DiskError(temporary, L"cannot create the temporary file", GetLastError());
    DWORD toWrite = static_cast<DWORD>(bytes.size());
    HRESULT ignored = S_OK;
    if (TakeInjectedFault(kShortWriteFault, &ignored)) toWrite /= 2;
    DWORD written = 0;
    DWORD code = ERROR_SUCCESS;
    if (!WriteFile(file.get(), bytes.data(), toWrite, &written, nullptr))
      code = GetLastError();
    else if (written != bytes.size())
      code = ERROR_DISK_FULL;  // a write that stops short without an error: the disk is full
    else if (!FlushFileBuffers(file.get()))
      code = GetLastError();
    if (code != ERROR_SUCCESS) {
      DeleteFileW(temporary.c_str());
      return DiskError(temporary,
                       (L"cannot write the temporary file (" + std::to_wstring(written) + L" of " +
                        std::to_wstring(bytes.size()) + L" bytes written)")
                           .c_str(),
                       code);
    }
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

SCODE WriteBag(const PropBag& bag, PayloadWriter& out) {
  out.U32(static_cast<uint32_t>(bag.Entries().size()));
  for (const auto& [id, entry] : bag.Entries()) {
    const SPropValue& value = entry.value.Value();
    out.U32(entry.tag);
    out.U32(value.ulPropTag);
    if (const SCODE sc = WriteValue(value, out); FAILED(sc)) return sc;
  }
  return S_OK;
}

bool ReadBag(PayloadReader& in, PropBag& bag) {
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = 0;
    uint32_t valueTag = 0;
    StoredValue value;
    if (!in.U32(tag) || !in.U32(valueTag) || PROP_ID(tag) != PROP_ID(valueTag) || !ReadValue(in, valueTag, value))
      return false;
    bag.Put(tag, std::move(value));
  }
  return true;
}

SCODE EncodeRecords(const std::vector<PropBag>& records, std::string& payload) {
  PayloadWriter out;
  out.U32(static_cast<uint32_t>(records.size()));
  for (const PropBag& bag : records) {
    if (const SCODE sc = WriteBag(bag, out); FAILED(sc)) return sc;
  }
  payload = out.Data();
  return S_OK;
}

bool DecodeRecords(std::string_view payload, std::vector<PropBag>& records) {
  PayloadReader in(payload);
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  records.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadBag(in, records.emplace_back())) return false;
  }
  return in.AtEnd();
}

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string EncodeDataFile(uint32_t kind, std::string_view payload) {
  PayloadWriter out;
  out.Bytes(kMagic, sizeof kMagic);
  out.U32(kDataFormatVersion);
  out.U32(kind);
  out.U32(static_cast<uint32_t>(payload.size()));
  out.U32(Crc32(payload));
  out.Bytes(payload.data(), payload.size());
  return out.Data();
}

Outcome ReadDataFile(const std::wstring& path, uint32_t kind, std::string& payload) {
  payload.clear();
  const FileHandle file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {S_FALSE, {}};
    return DiskError(path, L"cannot open the file", code);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return DiskError(path, L"cannot read the file's size", GetLastError());
  if (size.QuadPart > 0x7FFFFFFF) return Failure(MAPI_E_CORRUPT_DATA, path, L"the file is too large to be a data file");
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return DiskError(path, L"cannot read the file", GetLastError());
  bytes.resize(read);

  const auto corrupt = [&](const std::wstring& what) { return Failure(MAPI_E_CORRUPT_DATA, path, what); };
  if (bytes.size() < kDataHeaderSize)
    return corrupt(L"the file is cut short (" + std::to_wstring(bytes.size()) + L" bytes, no whole header)");
  const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return corrupt(L"not a MAPISim data file (bad magic)");
  if (const uint32_t version = LoadU32(header + 4); version != kDataFormatVersion)
    return corrupt(L"unsupported format version " + std::to_wstring(version) + L" (this simulator reads " +
                   std::to_wstring(kDataFormatVersion) + L")");
  if (LoadU32(header + 8) != kind) return corrupt(L"the file holds another kind of data");
  const uint32_t length = LoadU32(header + 12);
  const size_t actual = bytes.size() - kDataHeaderSize;
  if (length != actual)
    return corrupt(length > actual ? L"the file is cut short (" + std::to_wstring(actual) + L" of " +
                                         std::to_wstring(length) + L" payload bytes)"
                                   : L"the file has " + std::to_wstring(actual - length) + L" bytes past its end");
  payload = bytes.substr(kDataHeaderSize);
  if (Crc32(payload) != LoadU32(header + 16)) {
    payload.clear();
    return corrupt(L"checksum mismatch (the content is damaged)");
  }
  return {};
}

Outcome WriteDataFile(const std::wstring& path, uint32_t kind, std::string_view payload) {
  return ReplaceFileContent(path, EncodeDataFile(kind, payload));
}

Outcome ReadRecordFile(const std::wstring& path, uint32_t kind, std::vector<PropBag>& records) {
  records.clear();
  std::string payload;
  Outcome outcome = ReadDataFile(path, kind, payload);
  if (outcome.hr != S_OK) return outcome;
  if (!DecodeRecords(payload, records)) {
    records.clear();
    return Failure(MAPI_E_CORRUPT_DATA, path, L"the records are malformed");
  }
  return {};
}

Outcome WriteRecordFile(const std::wstring& path, uint32_t kind, const std::vector<PropBag>& records) {
  std::string payload;
  if (const SCODE sc = EncodeRecords(records, payload); FAILED(sc))
    return Failure(sc, path, L"a property has a type that cannot be stored");
  return WriteDataFile(path, kind, payload);
}

}  // namespace mapisim
