#include "Corvane.Common.Memory.h"

#include "Corvane.Common.Errors.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Corvane {

using namespace MAPI;

namespace {

constexpr size_t Alignment = 8;
constexpr size_t MaxChunk = 8192;

size_t Aligned(size_t ASize) { return (std::max<size_t>(ASize, 1) + Alignment - 1) & ~(Alignment - 1); }

void* Zeroed(void* ABlock, size_t ASize) {
  std::memset(ABlock, 0, ASize);
  return ABlock;
}

}  // namespace

void* TMAPIAllocator::Allocate(size_t ASize) {
  const size_t size = Aligned(ASize);
  if (size > ULONG_MAX) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_ENOUGH_MEMORY);
  void* block = nullptr;
  if (FRoot == nullptr) {
    MAPICheck(MAPIAllocateBuffer(static_cast<ULONG>(size), &block));
    return Zeroed(FRoot = block, size);
  }
  if (size > FLeft) {
    // Pieces larger than a chunk get a block of their own and leave the current chunk as it is.
    if (size > MaxChunk / 4) {
      MAPICheck(MAPIAllocateMore(static_cast<ULONG>(size), FRoot, &block));
      return Zeroed(block, size);
    }
    const size_t chunk = std::max(size, FNextChunk);
    MAPICheck(MAPIAllocateMore(static_cast<ULONG>(chunk), FRoot, &block));
    FFree = static_cast<uint8_t*>(Zeroed(block, chunk));
    FLeft = chunk;
    FNextChunk = std::min(FNextChunk * 2, MaxChunk);
  }
  void* piece = FFree;
  FFree += size;
  FLeft -= size;
  return piece;
}

}  // namespace Corvane
