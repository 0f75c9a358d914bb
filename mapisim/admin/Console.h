// Console output of the admin tool, as UTF-8.
#pragma once

#include <string>

namespace mapisim::admin {

void PrintOut(const std::wstring& line);  // a line on stdout
void PrintErr(const std::wstring& line);  // a line on stderr
// Whether a line could not be written (a full disk, a closed pipe): the tool then fails.
bool OutputFailed();
// The system's text for a Win32 error code, with the code.
std::wstring ErrorText(unsigned long code);

}  // namespace mapisim::admin
