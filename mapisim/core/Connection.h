// Advise connections as the published MAPI headers declare them.
#pragma once

#include <windows.h>

namespace mapisim {

// Every Advise returns its connection through a ULONG_PTR* in the published MAPI headers (8 bytes on
// x64); the toolchain's headers declare ULONG*. The vtable slot and the pointer are the same, so each
// Advise writes the caller's whole ULONG_PTR through the pointer this gives.
inline ULONG_PTR* PublishedConnection(ULONG* lpulConnection) { return reinterpret_cast<ULONG_PTR*>(lpulConnection); }

}  // namespace mapisim
