// Commands that set and clear the registry facts a MAPI client judges its environment by: the
// default mail client, a client's MAPI library path, and Office's record of its own width. They
// let a person (or a test) reproduce a machine where MAPI cannot be used, and go back.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// status: prints the facts below as they stand.
int RunStatus(const std::vector<std::wstring>& args);
// default-client NAME | --none
int RunDefaultClient(const std::vector<std::wstring>& args);
// client-dll NAME (PATH | --clear) [--value DLLPathEx|DLLPath]
int RunClientDll(const std::vector<std::wstring>& args);
// office-bitness (x86 | x64 | --clear) [--version 16.0|15.0|14.0] [--view 64|32]
int RunOfficeBitness(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
