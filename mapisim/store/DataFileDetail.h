// What the data-file code (Persistence.cpp) shares with the journal (Journal.cpp) and nobody else.
#pragma once

#include "store/Persistence.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mapisim::datafile {

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// Every handle lets others read, append and rename: readers of deferred values hold none for long,
// and appending only ever writes past what they read.
FileHandle OpenFile(const std::wstring& path, DWORD access, DWORD disposition);

Outcome Failure(HRESULT hr, const std::wstring& path, const std::wstring& what);
Outcome DiskError(const std::wstring& path, const wchar_t* action, DWORD code);
Outcome Corrupt(const std::wstring& path, const std::wstring& what);
uint32_t LoadU32(const unsigned char* p);

// Reads and checks the header of an open data file against the file's size (`size`, when given,
// receives it); the file is left at the payload's first byte.
Outcome ReadHeader(HANDLE file, const std::wstring& path, uint32_t kind, DataFileHeader& header, Trailer trailer,
                   uint64_t* size = nullptr);
size_t HeaderSize(const DataFileHeader& header);

// Writes all of `bytes` at the file's position; a short write is reported as a full disk. The fault
// kShortWriteFault makes it stop halfway.
Outcome WriteAll(HANDLE file, const std::wstring& path, const wchar_t* what, std::string_view bytes);

// Deferred values written and their offsets in the file.
using Moves = std::vector<std::pair<const ValueSource*, uint64_t>>;
// Appends `bag` to `out`, whose first byte goes to offset `outOffset` of the file; the deferred values
// it copies go to `moves`. A failure names the file.
Outcome WriteRecord(const std::wstring& path, const PropBag& bag, PayloadWriter& out, uint64_t outOffset, Moves& moves);

// The deferred values a write copied (WriteBag's `moved`, offsets made absolute in the file) read from
// their new places in `version` from now on.
void MoveDeferred(const Moves& moves, const std::shared_ptr<const FileVersion>& version);

// While one lives on a thread, deferred values read there keep their last file open (a write reads
// thousands of them); it is closed when it ends, so that the file can be replaced.
class KeepFileOpen {
 public:
  KeepFileOpen();
  ~KeepFileOpen();
  KeepFileOpen(const KeepFileOpen&) = delete;
  KeepFileOpen& operator=(const KeepFileOpen&) = delete;
  struct Opened;

 private:
  std::unique_ptr<Opened> m_opened;
};

// A journal entry's header, as it lies before the entry's records: "JRNL", the records' length, the
// checksum of what follows it (the previous entry's checksum, the generation, the records), the
// previous entry's checksum and the entry's generation.
constexpr size_t kEntryHeaderSize = 24;
constexpr char kEntryMagic[4] = {'J', 'R', 'N', 'L'};
struct EntryHeader {
  uint32_t length = 0;
  uint32_t crc = 0;
  uint32_t previous = 0;
  uint64_t generation = 0;
};
// False when the bytes do not start with the entry magic.
bool ParseEntryHeader(const unsigned char* bytes, EntryHeader& header);
// True when the journal entry at that offset of the open file still has that checksum.
bool SameEntry(HANDLE file, uint64_t offset, uint32_t crc);

}  // namespace mapisim::datafile
