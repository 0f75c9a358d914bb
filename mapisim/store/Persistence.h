// The simulator's data directory and its files. A data file is a header (magic "MSIM", format
// version, content kind, payload length, CRC-32 of the payload, each 4 bytes little-endian) and the
// payload: records of properties. Files are written aside and then moved over the old one, under a
// lock that serialises every writer of the directory, in every process. A file cut short or garbled
// is reported (MAPI_E_CORRUPT_DATA, a text naming the file and the fault) and left as it is.
#pragma once

#include "props/PropBag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mapisim {

// An HRESULT and, when it failed, a text saying what went wrong and with which file.
struct Outcome {
  HRESULT hr = S_OK;
  std::wstring message;
  bool Ok() const { return SUCCEEDED(hr); }
};

constexpr uint32_t kDataFormatVersion = 1;
constexpr size_t kDataHeaderSize = 20;
// The fault name (MAPISimInjectFault) that fails the next replacement of a data file after its new
// content was written aside; the old file stays.
inline constexpr wchar_t kReplaceFault[] = L"DataFile::Replace";

// %LOCALAPPDATA%\MAPISim: inside the Wine prefix, so a copy of a prefix is a mailbox of its own.
std::wstring DefaultDataDirectory();
// `chosen` when it is not empty, else the default.
std::wstring ResolveDataDirectory(const std::wstring& chosen);
// Creates the directory (not its parents) unless it exists.
Outcome EnsureDirectory(const std::wstring& directory);
std::wstring JoinPath(const std::wstring& directory, std::wstring_view name);

// Held while a data directory's files are read and changed: a named mutex named after the
// directory's identity (its volume's serial number and its file index), so that every spelling of
// one folder (another drive letter, a link, a "\\?\" prefix) shares one lock, in every process and
// thread of one Wine prefix (or Windows session); a holder that dies releases it. The holder's
// process id is kept beside the mutex, so a waiter that gives up can say who holds it. The first
// holder in a process, and a waiter that takes the lock over from a holder that died, removes the
// temporary files that writers killed mid-write left in the directory (every writer writes under
// this lock).
class DirectoryLock {
 public:
  static constexpr unsigned long kDefaultTimeoutMs = 60000;
  explicit DirectoryLock(const std::wstring& directory, unsigned long timeoutMs = kDefaultTimeoutMs);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  const Outcome& Status() const { return m_status; }

 private:
  struct CloseHandleOf {
    void operator()(void* handle) const;
  };
  struct UnmapView {
    void operator()(volatile long* view) const;
  };
  Outcome Acquire(const std::wstring& directory, unsigned long timeoutMs);

  std::unique_ptr<void, CloseHandleOf> m_mutex;
  std::unique_ptr<void, CloseHandleOf> m_holderBlock;
  std::unique_ptr<volatile long, UnmapView> m_holder;  // the holding process's id; 0 when free
  bool m_held = false;
  Outcome m_status;
};

// The fault name (MAPISimInjectFault) that makes the next write of a data file's temporary copy
// stop halfway without an error, as a full disk does.
inline constexpr wchar_t kShortWriteFault[] = L"DataFile::Write";

// A file's bytes replaced atomically: written to a temporary file beside it ("<file>.tmp-<GUID>", a
// name no other writer can pick), flushed, then moved over it (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH). On failure the old file is intact; a short write is reported as a full disk.
Outcome ReplaceFileContent(const std::wstring& path, std::string_view bytes);

// Little-endian building and bounds-checked reading of a payload.
class PayloadWriter {
 public:
  void U32(uint32_t v);
  void Bytes(const void* data, size_t cb);
  const std::string& Data() const { return m_data; }

 private:
  std::string m_data;
};

class PayloadReader {
 public:
  explicit PayloadReader(std::string_view data) : m_data(data) {}
  bool U32(uint32_t& v);
  // A view of the next `cb` bytes; false when fewer are left.
  bool Bytes(size_t cb, const unsigned char*& out);
  bool AtEnd() const { return m_pos == m_data.size(); }

 private:
  std::string_view m_data;
  size_t m_pos = 0;
};

// One value's encoding (without its tag). MAPI_E_INVALID_TYPE for a type that has none.
SCODE WriteValue(const SPropValue& value, PayloadWriter& out);
// False when the bytes do not hold a well-formed value of that tag's type.
bool ReadValue(PayloadReader& in, ULONG tag, StoredValue& out);

// A bag of properties: the count, then per entry its tag, the value's tag and the value.
// MAPI_E_INVALID_TYPE for a value of a type that has no encoding.
SCODE WriteBag(const PropBag& bag, PayloadWriter& out);
// False when the bytes do not hold a well-formed bag.
bool ReadBag(PayloadReader& in, PropBag& bag);

// A payload of records: their count, then each bag.
SCODE EncodeRecords(const std::vector<PropBag>& records, std::string& payload);
bool DecodeRecords(std::string_view payload, std::vector<PropBag>& records);

uint32_t Crc32(std::string_view bytes);
// The whole file: header and payload.
std::string EncodeDataFile(uint32_t kind, std::string_view payload);
// Reads and checks a data file of content `kind` into `payload`. A missing file gives S_FALSE and an
// empty payload; one that cannot be read MAPI_E_DISK_ERROR; a garbled one MAPI_E_CORRUPT_DATA.
Outcome ReadDataFile(const std::wstring& path, uint32_t kind, std::string& payload);
// Writes a data file atomically (ReplaceFileContent).
Outcome WriteDataFile(const std::wstring& path, uint32_t kind, std::string_view payload);
// A data file of records; a missing file gives S_FALSE and no records.
Outcome ReadRecordFile(const std::wstring& path, uint32_t kind, std::vector<PropBag>& records);
Outcome WriteRecordFile(const std::wstring& path, uint32_t kind, const std::vector<PropBag>& records);

}  // namespace mapisim
