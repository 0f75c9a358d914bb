// Shared by the simulator's persistence tests: they link the simulator's data layer directly and use
// the toolchain's MAPI headers.
#pragma once

#include "store/Mailbox.h"
#include "store/Persistence.h"
#include "session/Profiles.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace SimStore {

using CorvaneTest::ReadFileBytes;
using CorvaneTest::WriteFileBytes;

inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

// A mailbox of nothing but its root folder.
inline mapisim::MailboxContent RootOnly() {
  mapisim::MailboxContent content;
  mapisim::MailboxObject root;
  root.number = mapisim::kRootFolder;
  root.folderType = FOLDER_ROOT;
  content.objects.emplace(mapisim::kRootFolder, std::move(root));
  return content;
}

// Adds a folder of that name under the root; returns its number.
inline uint32_t AddFolder(mapisim::MailboxContent& AContent, const std::wstring& AName) {
  mapisim::MailboxObject folder;
  folder.parent = mapisim::kRootFolder;
  folder.props.Put(PR_DISPLAY_NAME_W, mapisim::StoredValue::Unicode(PR_DISPLAY_NAME_W, AName));
  return AContent.Add(std::move(folder));
}

}  // namespace SimStore
