#include "store/Journal.h"

#include "store/DataFileDetail.h"

#include <algorithm>

namespace mapisim {

using namespace datafile;

namespace {

constexpr uint64_t kLargestFile = 0x7FFFFFFF;  // as ReadHeader accepts

void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool ReadAt(HANDLE file, uint64_t offset, void* into, size_t cb) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file, into, static_cast<DWORD>(cb), &read, &at) && read == cb;
}

bool SeekTo(HANDLE file, uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

// The checksum of an entry: its header's last 12 bytes, then its records.
uint32_t EntryCrc(const unsigned char* header, std::string_view records) {
  return Crc32(records, Crc32(std::string_view(reinterpret_cast<const char*>(header) + 12, kEntryHeaderSize - 12)));
}

// True when everything from `offset` to `size` is zero bytes: space a writer had claimed when it died.
bool ZerosFrom(HANDLE file, uint64_t offset, uint64_t size) {
  std::string piece;
  while (offset < size) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(size - offset, 1 << 16)));
    if (!ReadAt(file, offset, piece.data(), piece.size())) return false;
    if (piece.find_first_not_of('\0') != std::string::npos) return false;
    offset += piece.size();
  }
  return true;
}

Outcome Damaged(const std::wstring& path, uint64_t offset, const wchar_t* what) {
  return Corrupt(path, L"the journal entry at offset " + std::to_wstring(offset) + L" " + what);
}

bool DecodeRecords(std::string_view bytes, const DeferTo& defer, std::vector<PropBag>& records) {
  PayloadReader in(bytes);
  uint32_t count = 0;
  if (!in.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadBag(in, records.emplace_back(), &defer)) return false;
  return in.AtEnd();
}

}  // namespace

JournalPosition JournalStart(const DataFileHeader& header) {
  return {HeaderSize(header) + header.length, 0, header.crc, header.generation, 0};
}

Outcome ReadJournal(const std::wstring& path, uint32_t kind, const DataFileHeader& base, JournalPosition& position,
                    JournalEntries& entries) {
  const FileHandle opened = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!opened) return DiskError(path, L"cannot open the file", GetLastError());
  const HANDLE file = opened.get();
  DataFileHeader header;
  uint64_t size = 0;
  if (Outcome outcome = ReadHeader(file, path, kind, header, Trailer::Journal, &size); !outcome.Ok()) return outcome;
  // Entries only ever follow what they were appended to: the entry this reader read last must still be there.
  if (!(header == base) || size < position.end ||
      (position.lastStart && !SameEntry(file, position.lastStart, position.lastCrc)))
    return {S_FALSE, {}};
  for (uint64_t at = position.end; at < size;) {
    unsigned char bytes[kEntryHeaderSize] = {};
    EntryHeader entry;
    if (size - at < kEntryHeaderSize) return {};  // a header cut short
    if (!ReadAt(file, at, bytes, sizeof bytes)) return DiskError(path, L"cannot read the file", GetLastError());
    if (!ParseEntryHeader(bytes, entry))
      return ZerosFrom(file, at, size) ? Outcome{} : Damaged(path, at, L"is not one (bad magic)");
    if (entry.length > size - at - kEntryHeaderSize) return {};  // its records cut short
    const uint64_t next = at + kEntryHeaderSize + entry.length;
    std::string records(entry.length, '\0');
    if (!ReadAt(file, at + kEntryHeaderSize, records.data(), records.size()))
      return DiskError(path, L"cannot read the file", GetLastError());
    if (EntryCrc(bytes, records) != entry.crc)
      return next == size ? Outcome{} : Damaged(path, at, L"is damaged (checksum mismatch)");
    if (entry.previous != position.lastCrc || entry.generation != position.generation + 1)
      return Damaged(path, at, L"does not follow the entry before it");
    auto version = std::make_shared<FileVersion>(FileVersion{path, kind, base, at, entry.crc});
    std::vector<PropBag>& decoded = entries.emplace_back();
    if (!DecodeRecords(records, DeferTo{version, at + kEntryHeaderSize}, decoded))
      return Damaged(path, at, L"holds malformed records");
    position = {next, at, entry.crc, entry.generation, position.bytes + (next - at)};
    at = next;
  }
  return {};
}

Outcome AppendJournal(const std::wstring& path, uint32_t kind, const DataFileHeader& base, JournalPosition& position,
                      const std::vector<PropBag>& records) {
  // The entry is built first: values still in the file are read from it while it is unchanged.
  PayloadWriter out;
  Moves moves;
  {
    const KeepFileOpen keep;
    out.U32(static_cast<uint32_t>(records.size()));
    for (const PropBag& bag : records)
      if (Outcome outcome = WriteRecord(path, bag, out, position.end + kEntryHeaderSize, moves); !outcome.Ok())
        return outcome;
  }
  const std::string& payload = out.Data();
  if (position.end + kEntryHeaderSize + payload.size() > kLargestFile)
    return Failure(MAPI_E_NOT_ENOUGH_DISK, path, L"the content is too large for a data file");
  unsigned char bytes[kEntryHeaderSize] = {};
  std::copy(std::begin(kEntryMagic), std::end(kEntryMagic), bytes);
  const uint64_t generation = position.generation + 1;
  PutU32(bytes + 4, static_cast<uint32_t>(payload.size()));
  PutU32(bytes + 12, position.lastCrc);
  PutU32(bytes + 16, static_cast<uint32_t>(generation));
  PutU32(bytes + 20, static_cast<uint32_t>(generation >> 32));
  const uint32_t crc = EntryCrc(bytes, payload);
  PutU32(bytes + 8, crc);

  const FileHandle opened = OpenFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (!opened) return DiskError(path, L"cannot open the file", GetLastError());
  const HANDLE file = opened.get();
  DataFileHeader header;
  uint64_t size = 0;
  if (Outcome outcome = ReadHeader(file, path, kind, header, Trailer::Journal, &size); !outcome.Ok()) return outcome;
  if (!(header == base) || size < position.end)
    return Failure(MAPI_E_OBJECT_CHANGED, path, L"the file changed while it was locked");
  const auto cutBack = [&] { SeekTo(file, position.end) && SetEndOfFile(file); };
  if (!SeekTo(file, position.end)) return DiskError(path, L"cannot write the file", GetLastError());
  std::string entry(reinterpret_cast<const char*>(bytes), sizeof bytes);
  entry += payload;
  if (Outcome outcome = WriteAll(file, path, L"the journal entry", entry); !outcome.Ok()) {
    cutBack();
    return outcome;
  }
  // What a writer that died mid-append left past the new end goes; then the entry is made durable.
  if (!SetEndOfFile(file) || !FlushFileBuffers(file)) {
    const DWORD code = GetLastError();
    cutBack();
    return DiskError(path, L"cannot write the journal entry", code);
  }
  const uint64_t next = position.end + entry.size();
  MoveDeferred(moves, std::make_shared<FileVersion>(FileVersion{path, kind, base, position.end, crc}));
  position = {next, position.end, crc, generation, position.bytes + entry.size()};
  return {};
}

}  // namespace mapisim
