// Registering the simulator as the system's MAPI implementation: the default mail client
// HKLM\Software\Clients\Mail = "MAPISim", ...\Mail\MAPISim\DLLPathEx = the DLL's full path, and the
// component facts FGetComponentPath answers by (core/MailClient.h). Always the 64-bit registry view.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// register [--path DLL] [--qualifiers LIST]; the default DLL is mapisim.dll next to this program.
// LIST: the qualifiers recorded, comma-separated from application, office, default, or none; all
// three unless given. Answers the exit code.
int RunRegister(const std::vector<std::wstring>& args);
// unregister: removes the MAPISim key, and the default mail client when it names MAPISim.
int RunUnregister(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
