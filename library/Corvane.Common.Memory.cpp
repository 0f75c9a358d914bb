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

void* Zeroed(void* ABlock, size_t ASize) {
  std::memset(ABlock, 0, ASize);
  return ABlock;
}

}  // namespace

size_t TMAPIAllocator::PieceSize(size_t ASize) {
  return (std::max<size_t>(ASize, 1) + Alignment - 1) & ~(Alignment - 1);
}

void TMAPIAllocator::Reserve(size_t ABytes) {
  if (ABytes <= FLeft) return;
  if (ABytes > ULONG_MAX) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_ENOUGH_MEMORY);
  void* block = nullptr;
  const ULONG size = static_cast<ULONG>(ABytes);
  MAPICheck(FRoot == nullptr ? MAPIAllocateBuffer(size, &block) : MAPIAllocateMore(size, FRoot, &block));
  if (FRoot == nullptr) FRoot = block;
  FFree = static_cast<uint8_t*>(Zeroed(block, ABytes));
  FLeft = ABytes;
}

void* TMAPIAllocator::Allocate(size_t ASize) {
  const size_t size = PieceSize(ASize);
  if (size > ULONG_MAX) throw EMAPIError::CreateMAPI(nullptr, MAPI_E_NOT_ENOUGH_MEMORY);
  void* block = nullptr;
  if (FRoot == nullptr && size > FLeft) {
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
