// Process-wide simulator state that is neither memory nor audit: the MAPIInitialize count and the
// data directory chosen for the persistent mailbox.
#pragma once

#include <cstdint>
#include <string>

namespace mapisim {

uint32_t InitCount();
uint32_t AddInit();
// False (and no change) when MAPI is not initialised.
bool ReleaseInit();

void SetDataDirectory(std::wstring path);
std::wstring DataDirectory();

}  // namespace mapisim
