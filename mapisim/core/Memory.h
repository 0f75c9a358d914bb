// MAPI memory: root blocks from AllocateBuffer, blocks chained to a root by AllocateMore, and
// FreeBuffer of the root releasing the whole chain. Every block is registered, so misuse is
// detected without touching memory that is not ours, and reported in the audit:
//  - a new block is filled with kFreshBlockFill and framed by guard bytes checked when it is freed;
//  - freed blocks stay quarantined for a while, so a second free is told apart from a foreign pointer.
#pragma once

#include <windows.h>
#include <objbase.h>  // SCODE

#include <cstdint>
#include <memory>
#include <string>

namespace mapisim {

inline constexpr unsigned char kFreshBlockFill = 0xCD;  // MAPISIM_FRESH_BLOCK_FILL
inline constexpr size_t kBlockAlignment = 16;

SCODE AllocateBuffer(ULONG cbSize, void** lppBuffer);
// Chains the block to the root of lpObject (itself when lpObject is a root).
SCODE AllocateMore(ULONG cbSize, void* lpObject, void** lppBuffer);
// Frees a root block and its chain; NULL is accepted. Answers 0, or E_INVALIDARG after reporting misuse.
ULONG FreeBuffer(void* lpBuffer);

// Whether p is a live root block (one that FreeBuffer would accept).
bool IsLiveRootBlock(const void* p);

uint32_t LiveRootBlocks();
// "live MAPI blocks: N" and a line per leaked root (oldest first, capped); empty when none is alive.
std::wstring LiveBlocksReport();

// Owns a root block allocated by the simulator or handed to it to free.
struct BufferDeleter {
  void operator()(void* p) const { FreeBuffer(p); }
};
template <class T>
using BufferPtr = std::unique_ptr<T, BufferDeleter>;

}  // namespace mapisim
