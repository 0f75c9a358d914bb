// A data file's journal: changes appended after the payload of a file of version 3 on, so that a
// change of a large file writes what changed, not the whole file. Each entry is a header (see
// DataFileDetail.h) and records; it names the checksum of the entry before it (the payload's for
// the first) and carries the next generation, so a reader that kept its place can tell whether the
// entries it finds still follow what it read. Appending writes past the last whole entry only,
// under the directory's lock, and cuts off what a writer that died mid-append left there; a reader
// leaves such a cut-short last entry out. What the entries mean is the file kind's business.
#pragma once

#include "store/Persistence.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapisim {

// Where a reader or writer stands in a file's journal.
struct JournalPosition {
  uint64_t end = 0;         // the offset past the last whole entry
  uint64_t lastStart = 0;   // that entry's offset; 0 while there is none
  uint32_t lastCrc = 0;     // that entry's checksum (the payload's while there is none)
  uint64_t generation = 0;  // that entry's generation (the header's while there is none)
  uint64_t bytes = 0;       // the entries' bytes so far
  bool operator==(const JournalPosition&) const = default;
};

// The position before the first entry of the file with that header.
JournalPosition JournalStart(const DataFileHeader& header);

using JournalEntries = std::vector<std::vector<PropBag>>;

// Reads the entries past `position` (which moves past each one read) into `entries`; large values
// stay in the file as the payload's do. S_FALSE when the file is no longer the one `base` describes
// or its entry before `position` is not the one read there: the caller reads the whole file again. A last entry
// cut short, or a tail of zeros, is left out; a damaged entry with more after it, or one that does
// not follow the entry before it, is MAPI_E_CORRUPT_DATA.
Outcome ReadJournal(const std::wstring& path, uint32_t kind, const DataFileHeader& base, JournalPosition& position,
                    JournalEntries& entries);

// Appends one entry of `records` at `position`, which moves past it. On failure the file is as it was
// (a disk that fills up mid-write is reported as full, and the part written is cut off again).
Outcome AppendJournal(const std::wstring& path, uint32_t kind, const DataFileHeader& base, JournalPosition& position,
                      const std::vector<PropBag>& records);

}  // namespace mapisim
