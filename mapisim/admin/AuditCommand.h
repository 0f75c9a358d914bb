// The audit command: prints the audit file a process wrote (MAPISIM_AUDIT) for a person to read.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// audit FILE: exit code 0 when the audit is clean, 2 when it lists problems, 1 when the file
// cannot be read or is not an audit file.
int RunAudit(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
