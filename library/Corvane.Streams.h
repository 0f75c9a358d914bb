// Byte streams the library reads from and writes to: attachment content, bodies, saved files.
// Positions and sizes are 64-bit; a failed operation raises EMAPIError with the system's code.
#pragma once

#include "Corvane.Value.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

class TStream {
 public:
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Up to ACount bytes from the position; 0 at the end.
  virtual size_t Read(void* ABuffer, size_t ACount) = 0;
  // All ACount bytes at the position, or raises.
  virtual void Write(const void* ABuffer, size_t ACount) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual void SetPosition(uint64_t AValue) = 0;
  virtual uint64_t GetSize() const = 0;
  // Cuts or extends the stream; the position stays unless it lies beyond the new end.
  virtual void SetSize(uint64_t AValue) = 0;

 protected:
  TStream() = default;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes ABytes) : FBytes(std::move(ABytes)) {}

  size_t Read(void* ABuffer, size_t ACount) override;
  void Write(const void* ABuffer, size_t ACount) override;
  uint64_t GetPosition() const override { return FPosition; }
  void SetPosition(uint64_t AValue) override;
  uint64_t GetSize() const override { return FBytes.size(); }
  void SetSize(uint64_t AValue) override;

  const TBytes& Bytes() const { return FBytes; }

 private:
  TBytes FBytes;
  uint64_t FPosition = 0;
};

enum class TFileMode : uint8_t {
  fmOpenRead,  // an existing file, read only, other writers denied
  fmCreate,    // a new or emptied file, read and write, others denied
};

class TFileStream : public TStream {
 public:
  // Raises EMAPIError naming the file when it cannot be opened.
  TFileStream(const std::wstring& AFileName, TFileMode AMode);
  ~TFileStream() override;

  size_t Read(void* ABuffer, size_t ACount) override;
  void Write(const void* ABuffer, size_t ACount) override;
  uint64_t GetPosition() const override;
  void SetPosition(uint64_t AValue) override;
  uint64_t GetSize() const override;
  void SetSize(uint64_t AValue) override;

  const std::wstring& FileName() const { return FFileName; }

 private:
  std::wstring FFileName;
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// AWrite fills a new file in AFileName's folder, which then replaces AFileName: a failed or
// interrupted write leaves an existing file as it was and no partial file behind.
void SaveFileAside(const std::wstring& AFileName, const std::function<void(TStream&)>& AWrite);

}  // namespace Corvane
