#include "store/Persistence.h"

#include "exchange/RuleValues.h"

#include "core/Faults.h"
#include "props/PropValues.h"
#include "core/Text.h"

#include <atomic>
#include <cstring>
#include <memory>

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

DirectoryLock::DirectoryLock(const std::wstring& directory) {
  wchar_t full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameW(directory.c_str(), MAX_PATH, full, nullptr);
  std::wstring key = n > 0 && n < MAX_PATH ? std::wstring(full, n) : directory;
  while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  std::string bytes(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(wchar_t));
  // Backslashes are not allowed in a mutex name: the path's CRC and length name it.
  const std::wstring name = L"Local\\MAPISim.Data." + Hex(Crc32(bytes)).substr(2) + L"." + std::to_wstring(key.size());
  m_mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!m_mutex) {
    m_status = DiskError(directory, L"cannot create the data lock", GetLastError());
    return;
  }
  // WAIT_ABANDONED: the last holder died; its writes were atomic, so the files are whole.
  const DWORD wait = WaitForSingleObject(m_mutex, 60000);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    m_status = Failure(MAPI_E_TIMEOUT, directory, L"another process holds the data lock");
    CloseHandle(m_mutex);
    m_mutex = nullptr;
  }
}

DirectoryLock::~DirectoryLock() {
  if (!m_mutex) return;
  ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
}

Outcome ReplaceFileContent(const std::wstring& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::wstring temporary =
      path + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  {
    const FileHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_NEW);
    if (!file) return DiskError(temporary, L"cannot create the temporary file", GetLastError());
    DWORD written = 0;
    const bool ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file.get());
    if (!ok) {
      const DWORD code = GetLastError();
      DeleteFileW(temporary.c_str());
      return DiskError(temporary, L"cannot write the temporary file", code);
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
