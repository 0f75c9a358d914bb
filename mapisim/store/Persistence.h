// The simulator's data directory and its files. A data file is a header (magic "MSIM", format
// version, content kind, payload length, CRC-32 of the payload, each 4 bytes little-endian, and from
// version 2 on an 8-byte generation) and the payload: records of properties; from version 3 on, a file
// that keeps a journal (a store's) may be followed by journal entries, each a change appended in place
// (see Journal.h). Files are otherwise written aside and then moved over the old one, under a lock that
// serialises every writer of the directory, in every process. A file cut short or garbled is reported
// (MAPI_E_CORRUPT_DATA, a text naming the file and the fault) and left as it is. Records are read and written in
// pieces, so that a file never needs to be in memory whole besides what it decodes to.
#pragma once

#include "props/PropBag.h"

#include <cstdint>
#include <functional>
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

// The version this simulator writes; it also reads version 1 (a header without the generation) and
// version 2 (never followed by a journal).
constexpr uint32_t kDataFormatVersion = 3;
constexpr size_t kDataHeaderSize = 28;
constexpr size_t kVersion1HeaderSize = 20;

// What a data file's header says about its payload.
struct DataFileHeader {
  uint32_t version = kDataFormatVersion;
  uint32_t length = 0;      // payload bytes
  uint32_t crc = 0;         // CRC-32 of the payload
  uint64_t generation = 0;  // bumped by each write of a file that counts them; 0 in version 1 files
  bool operator==(const DataFileHeader&) const = default;
};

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
// The directory's volume serial number and file index: the same through every spelling of its path
// (another drive letter, a link, a "\\?\" prefix).
Outcome DirectoryIdentity(const std::wstring& directory, std::wstring& identity);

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
  Outcome Acquire(const std::wstring& directory, unsigned long timeoutMs);

  // The process keeps each identity's mutex and holder record open once made (LockObjectsOf).
  void* m_mutex = nullptr;
  volatile long* m_holder = nullptr;  // the holding process's id; 0 when free
  bool m_held = false;
  Outcome m_status;
};

// The fault name (MAPISimInjectFault) that makes the next write of a data file's temporary copy
// stop halfway without an error, as a full disk does.
inline constexpr wchar_t kShortWriteFault[] = L"DataFile::Write";

// A file's bytes replaced atomically: `write` fills a temporary file beside it ("<file>.tmp-<GUID>",
// a name no other writer can pick; WriteToTemporary writes its pieces), which is flushed and moved
// over it (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). On failure the old file is intact.
Outcome ReplaceFile(const std::wstring& path,
                    const std::function<Outcome(HANDLE file, const std::wstring& temporary)>& write);
// Writes all of `bytes` to a temporary file; a short write is reported as a full disk.
Outcome WriteToTemporary(HANDLE file, const std::wstring& temporary, std::string_view bytes);

// Little-endian building and bounds-checked reading of a payload.
class PayloadWriter {
 public:
  void U32(uint32_t v);
  void Bytes(const void* data, size_t cb);
  const std::string& Data() const { return m_data; }
  void Clear() { m_data.clear(); }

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
  std::string_view Rest() const { return m_data.substr(m_pos); }
  size_t Consumed() const { return m_pos; }

 private:
  std::string_view m_data;
  size_t m_pos = 0;
};

// One value's encoding (without its tag). MAPI_E_INVALID_TYPE for a type that has none.
SCODE WriteValue(const SPropValue& value, PayloadWriter& out);

// A stretch of a data file that never changes while the file lives: its payload, or one journal
// entry (appending never touches what lies before the end of the last whole entry). The header says
// whether it is still the same file; an entry's checksum, read again at its offset, whether it is still
// the same entry.
struct FileVersion {
  std::wstring path;
  uint32_t kind = 0;
  DataFileHeader header;
  uint64_t entryOffset = 0;  // of the journal entry the bytes lie in; 0 for the payload
  uint32_t entryCrc = 0;     // that entry's checksum
};
// Where the bytes a reader decodes lie in a data file: large strings and binaries read from there
// stay in the file (a deferred StoredValue) until first used, and are read then from that version
// of the file (a value whose file has changed since reads as MAPI_E_CORRUPT_DATA). The file is not
// kept open, so other processes can replace it or append to it.
struct DeferTo {
  std::shared_ptr<const FileVersion> file;
  uint64_t offset = 0;  // of the reader's first byte in the file
};
// Values of at least this many bytes are deferred.
constexpr size_t kDeferredValueBytes = 1024;

// False when the bytes do not hold a well-formed value of that tag's type.
bool ReadValue(PayloadReader& in, ULONG tag, StoredValue& out, const DeferTo* defer = nullptr);

// A bag of properties: the count, then per entry its tag, the value's tag and the value.
// MAPI_E_INVALID_TYPE for a value of a type that has no encoding; MAPI_E_CORRUPT_DATA for a
// deferred value whose file cannot be read.
// Deferred values written (`moved`, when given) with their offsets in `out`.
using MovedValues = std::vector<std::pair<const ValueSource*, size_t>>;
SCODE WriteBag(const PropBag& bag, PayloadWriter& out, MovedValues* moved = nullptr);
// False when the bytes do not hold a well-formed bag.
bool ReadBag(PayloadReader& in, PropBag& bag, const DeferTo* defer = nullptr);

// The CRC-32 of IEEE 802.3 (as zip and PNG use it), table-driven; `previous` continues the sum of
// the bytes before: Crc32(b, Crc32(a)) == Crc32(a + b).
uint32_t Crc32(std::string_view bytes, uint32_t previous = 0);
// A whole file of generation 0: header and payload (tests craft files with it), and the same
// written atomically (ReplaceFile).
std::string EncodeDataFile(uint32_t kind, std::string_view payload);
Outcome WriteDataFile(const std::wstring& path, uint32_t kind, std::string_view payload);
// What identifies a data file's state without reading its payload: the header, the file's size (which
// an appended journal entry changes) and its last-write time (which any rewrite by another program
// changes).
struct FileState {
  DataFileHeader header;
  uint64_t size = 0;
  uint64_t lastWrite = 0;
  bool operator==(const FileState&) const = default;
};
// Whether bytes may follow the payload: a journal (Journal.h), in files of version 3 on.
enum class Trailer { None, Journal };
// The header of a data file of content `kind`, checked against the file's size. A missing file gives
// S_FALSE; one that cannot be read MAPI_E_DISK_ERROR; a garbled one MAPI_E_CORRUPT_DATA.
Outcome ReadDataFileHeader(const std::wstring& path, uint32_t kind, DataFileHeader& header,
                           Trailer trailer = Trailer::None);
Outcome ReadDataFileState(const std::wstring& path, uint32_t kind, FileState& state, Trailer trailer);
// A data file of records (their count, then each bag), checked as above and against its checksum; a
// missing file gives S_FALSE and no records. `header`, when given, receives the file's header.
Outcome ReadRecordFile(const std::wstring& path, uint32_t kind, std::vector<PropBag>& records,
                       DataFileHeader* header = nullptr, Trailer trailer = Trailer::None);
// Writes a data file of records atomically (ReplaceFile) with that generation; `written`, when
// given, receives the header written.
Outcome WriteRecordFile(const std::wstring& path, uint32_t kind, const std::vector<PropBag>& records,
                        uint64_t generation = 0, DataFileHeader* written = nullptr);

}  // namespace mapisim
