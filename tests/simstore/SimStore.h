// Shared by the simulator's persistence tests: they link the simulator's data layer directly and use
// the toolchain's MAPI headers.
#pragma once

#include "store/Mailbox.h"
#include "store/Persistence.h"
#include "session/Profiles.h"
#include "BuildTree.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <memory>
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

// The message with that subject, or NULL.
inline const mapisim::MailboxObject* MessageWithSubject(const mapisim::MailboxContent& AContent,
                                                        const std::wstring& ASubject) {
  for (const auto& [number, object] : AContent.objects) {
    const SPropValue* subject = object.props.ValueOf(PR_SUBJECT_W);
    if (object.kind == mapisim::ObjectKind::Message && subject && ASubject == subject->Value.lpszW) return &object;
  }
  return nullptr;
}

// Copies of the files checked in under data/ (written by earlier versions), opened in a directory
// of the test's own.
class TSampleFileTest : public ::testing::Test {
 protected:
  // A copy of the checked-in file ASample under AName, opened.
  std::shared_ptr<mapisim::Mailbox> OpenSampleAs(const wchar_t* ASample, const std::wstring& AName) {
    const std::wstring sample = CorvaneTest::BuiltFile(CORVANE_SIMSTORE_DATA) + L"\\" + ASample;
    WriteFileBytes(FDir.File(AName), ReadFileBytes(sample));
    return OpenFile(AName);
  }
  std::shared_ptr<mapisim::Mailbox> OpenFile(const std::wstring& AName) {
    std::shared_ptr<mapisim::Mailbox> mailbox;
    const mapisim::Outcome opened = mapisim::Mailbox::Open(FDir.Path(), AName, mailbox);
    EXPECT_EQ(opened.hr, S_OK) << Narrow(opened.message);
    return mailbox;
  }
  // The file under AName read again under another name: a fresh load, not the process's loaded mailbox.
  std::shared_ptr<mapisim::Mailbox> ReloadAs(const std::wstring& AName, const std::wstring& ACopy) {
    WriteFileBytes(FDir.File(ACopy), ReadFileBytes(FDir.File(AName)));
    return OpenFile(ACopy);
  }

  CorvaneTest::TTempDirectory FDir;
};

}  // namespace SimStore
