// Mail commands: deliver a message to a profile's mailbox, as the server does (its Inbox rules run),
// and list what the Inbox holds, so that a person can watch server-side rules work.
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// deliver PROFILE --subject TEXT [--from NAME] [--address ADDRESS] [--body TEXT] [--data DIR]
int RunDeliver(const std::vector<std::wstring>& args);
// inbox PROFILE [--data DIR]: each message, then one line per recipient
int RunInbox(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
