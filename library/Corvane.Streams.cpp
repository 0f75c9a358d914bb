/*
 * Memory and file streams behind TStream, plus a save that writes a whole file next to its target
 * and then moves it over the target. The memory stream keeps a byte vector and a 64-bit position
 * that may lie past the end: reads there return nothing, and writes there grow the vector. The
 * file stream wraps a Win32 handle, splits large transfers into pieces, and turns a failed system
 * call into an EMAPIError carrying the system message and the HRESULT of GetLastError.
 */
#include "Corvane.Streams.h"

#include "Corvane.Common.Errors.h"
#include "Shared.Util.SystemMessage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Corvane {

namespace {

[[noreturn]] void RaiseFileError(const std::wstring& AFileName, const wchar_t* AAction) {
  const DWORD error = ::GetLastError();
  std::wstring text = std::wstring(L"Cannot ") + AAction + L" \"" + AFileName + L"\"";
  const std::wstring reason = Shared::SystemMessage(error);
  if (!reason.empty()) text += L": " + reason;
  throw EMAPIError::CreateMsg(text, HRESULT_FROM_WIN32(error));
}

// A size or position that a memory stream cannot hold.
[[noreturn]] void RaiseTooLarge() {
  throw EMAPIError::CreateMsg(L"The memory stream cannot grow that large", E_OUTOFMEMORY);
}

size_t MemoryIndex(uint64_t AValue) {
  // Half the size_t range is the cap, so Write can add a count to an index below it and test the
  // sum without wrapping.
  if (AValue > std::numeric_limits<size_t>::max() / 2) RaiseTooLarge();
  return static_cast<size_t>(AValue);
}

}  // namespace

// ---- TMemoryStream -------------------------------------------------------------------------------

size_t TMemoryStream::Read(void* ABuffer, size_t ACount) {
  // SetPosition accepts any value, so a position at or past the end reads nothing and stays where
  // it is.
  if (FPosition >= FBytes.size()) return 0;
  // Example: 10 bytes, position 7 and ACount 5 give 3 bytes; the minimum never exceeds ACount, so
  // it fits size_t.
  const size_t count = std::min<uint64_t>(ACount, FBytes.size() - FPosition);
  if (count > 0) std::memcpy(ABuffer, FBytes.data() + FPosition, count);
  FPosition += count;
  return count;
}

void TMemoryStream::Write(const void* ABuffer, size_t ACount) {
  if (ACount == 0) return;
  const size_t position = MemoryIndex(FPosition);
  if (ACount > std::numeric_limits<size_t>::max() / 2 - position) RaiseTooLarge();
  // Writing 4 bytes at position 12 of a 10-byte stream makes it 16 bytes long.
  if (position + ACount > FBytes.size()) FBytes.resize(position + ACount);
  std::memcpy(FBytes.data() + position, ABuffer, ACount);
  FPosition = position + ACount;
}

// Any value is accepted here; a value too large to index raises only at the next Write or SetSize.
void TMemoryStream::SetPosition(uint64_t AValue) { FPosition = AValue; }

void TMemoryStream::SetSize(uint64_t AValue) {
  // The position is clamped to the new end: position 80 and a new size of 50 leave it at 50.
  FBytes.resize(MemoryIndex(AValue));
  FPosition = std::min<uint64_t>(FPosition, AValue);
}

// ---- TFileStream ---------------------------------------------------------------------------------

TFileStream::TFileStream(const std::wstring& AFileName, TFileMode AMode) : FFileName(AFileName) {
  const bool create = AMode == TFileMode::fmCreate;
  // Create mode makes or truncates the file and shares it with nobody; read mode opens an existing
  // file and lets others only read it.
  FHandle = ::CreateFileW(AFileName.c_str(), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          create ? 0 : FILE_SHARE_READ, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) RaiseFileError(AFileName, create ? L"create the file" : L"open the file");
}

TFileStream::~TFileStream() {
  if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
}

size_t TFileStream::Read(void* ABuffer, size_t ACount) {
  auto* target = static_cast<uint8_t*>(ABuffer);
  size_t total = 0;
  while (total < ACount) {
    // ReadFile takes a DWORD count, so a size_t request is fed in pieces of at most 1 GiB.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(ACount - total, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(FHandle, target + total, piece, &read, nullptr)) RaiseFileError(FFileName, L"read");
    // Zero bytes read is the end of the file, and the call returns fewer bytes than asked.
    if (read == 0) break;
    total += read;
  }
  return total;
}

void TFileStream::Write(const void* ABuffer, size_t ACount) {
  const auto* source = static_cast<const uint8_t*>(ABuffer);
  size_t total = 0;
  while (total < ACount) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(ACount - total, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(FHandle, source + total, piece, &written, nullptr)) RaiseFileError(FFileName, L"write");
    // A write that succeeds but moves nothing would loop forever, so it is raised as a write
    // fault.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      RaiseFileError(FFileName, L"write");
    }
    total += written;
  }
}

uint64_t TFileStream::GetPosition() const {
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(FHandle, LARGE_INTEGER{}, &position, FILE_CURRENT)) RaiseFileError(FFileName, L"seek in");
  return static_cast<uint64_t>(position.QuadPart);
}

void TFileStream::SetPosition(uint64_t AValue) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(AValue);
  if (!::SetFilePointerEx(FHandle, to, nullptr, FILE_BEGIN)) RaiseFileError(FFileName, L"seek in");
}

uint64_t TFileStream::GetSize() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(FHandle, &size)) RaiseFileError(FFileName, L"read the size of");
  return static_cast<uint64_t>(size.QuadPart);
}

void TFileStream::SetSize(uint64_t AValue) {
  const uint64_t position = GetPosition();
  // SetEndOfFile cuts or extends at the file pointer, so the pointer goes to the new size first
  // and then back, clamped to the new end.
  SetPosition(AValue);
  if (!::SetEndOfFile(FHandle)) RaiseFileError(FFileName, L"resize");
  SetPosition(std::min(position, AValue));
}

// ---- Files written aside -------------------------------------------------------------------------

namespace {

// The folder part of a path ("." when it has none), where the new content is written first.
std::wstring FolderOf(const std::wstring& AFileName) {
  // Examples: "C:\a\b.pst" gives "C:\a", "\b.pst" gives "\", "C:b.pst" gives "C:" and "b.pst"
  // gives ".".
  const size_t slash = AFileName.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return AFileName.size() >= 2 && AFileName[1] == L':' ? AFileName.substr(0, 2) : L".";
  return slash == 0 ? AFileName.substr(0, 1) : AFileName.substr(0, slash);
}

}  // namespace

void SaveFileAside(const std::wstring& AFileName, const std::function<void(TStream&)>& AWrite) {
  wchar_t aside[MAX_PATH + 1] = {};
  // GetTempFileNameW makes an empty file with a unique name in that folder, which the stream below
  // reopens with CREATE_ALWAYS.
  if (::GetTempFileNameW(FolderOf(AFileName).c_str(), L"cvn", 0, aside) == 0)
    RaiseFileError(AFileName, L"write next to");
  try {
    {
      // The inner scope closes the file, opened without sharing, before it is moved.
      TFileStream file(aside, TFileMode::fmCreate);
      AWrite(file);
    }
    // Both files lie in one folder, so the move is a rename on the same volume; write-through
    // returns only once the move is on disk.
    if (!::MoveFileExW(aside, AFileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      RaiseFileError(AFileName, L"replace");
  } catch (...) {
    ::DeleteFileW(aside);
    // Any failure, in AWrite too, deletes the temporary file before the exception goes on.
    throw;
  }
}

}  // namespace Corvane
