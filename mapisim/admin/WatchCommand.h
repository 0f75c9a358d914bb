// watch: a MAPI client of the simulator beside the admin tool that prints the notifications of a
// profile's mailbox (and of its session) as they arrive, until it is stopped.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// watch PROFILE [--seconds N] [--data DIR]
int RunWatch(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
