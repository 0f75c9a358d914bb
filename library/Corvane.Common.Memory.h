// MAPI memory the one way the library takes it: a root block (MAPIAllocateBuffer) and pieces linked
// to it (MAPIAllocateMore), all freed together with the root.
#pragma once

#include "Corvane.Common.Holders.h"

#include <cstddef>
#include <cstdint>

namespace Corvane {

// Zero-filled pieces under one root block. Without a root the first piece becomes the root (the
// caller owns it then: Root()). Later pieces are carved from linked chunks that grow up to a few
// kilobytes, so a tree of many values costs few MAPI calls; every piece is 8-byte aligned. A refused
// allocation raises EMAPIError with MAPI's code.
class TMAPIAllocator {
 public:
  explicit TMAPIAllocator(void* ARoot = nullptr) : FRoot(ARoot) {}
  TMAPIAllocator(const TMAPIAllocator&) = delete;
  TMAPIAllocator& operator=(const TMAPIAllocator&) = delete;

  void* Allocate(size_t ASize);
  // The next ABytes of pieces (counted with PieceSize) come from one block taken now; with no root
  // yet that block is the root. A tree measured first costs one MAPI allocation.
  void Reserve(size_t ABytes);
  // What a piece of ASize bytes takes from a block.
  static size_t PieceSize(size_t ASize);
  template <class T>
  T* New(size_t ACount = 1) {
    return static_cast<T*>(Allocate(sizeof(T) * ACount));
  }
  void* Root() const { return FRoot; }

 private:
  void* FRoot;
  uint8_t* FFree = nullptr;
  size_t FLeft = 0;
  size_t FNextChunk = 64;
};

// A new zero-filled root block of ABytes bytes, for MAPI structures that end in an array of their
// own length (SPropTagArray, SSortOrderSet); raises EMAPIError when MAPI refuses.
template <class T>
TMAPIBuffer<T> NewMAPIRootBytes(size_t ABytes) {
  TMAPIAllocator allocator;
  return TMAPIBuffer<T>(static_cast<T*>(allocator.Allocate(ABytes)));
}

// A new zero-filled root block of ACount T's; raises EMAPIError when MAPI refuses.
template <class T>
TMAPIBuffer<T> NewMAPIRoot(size_t ACount = 1) {
  return NewMAPIRootBytes<T>(sizeof(T) * ACount);
}

// ACount zero-filled T's linked to AParent, a MAPI block, and freed with it; raises EMAPIError when
// MAPI refuses.
template <class T>
T* AllocateUnder(void* AParent, size_t ACount = 1) {
  TMAPIAllocator allocator(AParent);
  return allocator.New<T>(ACount);
}

}  // namespace Corvane
