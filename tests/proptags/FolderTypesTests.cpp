#include "Shared.PropTags.FolderTypes.h"

#include <gtest/gtest.h>

using namespace Shared;

namespace {

struct TClassCase {
  const wchar_t* ContainerClass;
  TMAPIFldType Type;
};

const TClassCase kClassCases[] = {
    {L"", oFolderUndefined},
    {L"IPF", oFolderUndefined},
    {L"IPF.Note", oFolderUndefined},
    {L"IPF.Note.OutlookHomepage", oFolderUndefined},
    {L"IPF.Appointment", oFolderCalendar},
    {L"IPF.Appointment.Birthday", oFolderCalendar},
    {L"IPF.Contact", oFolderContacts},
    {L"IPF.Contact.MOC.QuickContacts", oFolderContacts},
    {L"IPF.Journal", oFolderJournal},
    {L"IPF.StickyNote", oFolderNotes},  // does not contain ".Note"
    {L"IPF.Task", oFolderTasks},
    {L"ipf.task", oFolderTasks},
    {L"IPF.CONTACT", oFolderContacts},
    {L"IPF.Task.Note", oFolderUndefined},        // ".Note" is tested first
    {L"IPF.Appointment.Task", oFolderCalendar},  // ".Appointment" before ".Task"
    {L"IPF.Configuration", oFolderUndefined},
};

TEST(FolderTypes, OfContainerClass) {
  for (const TClassCase& c : kClassCases) {
    SCOPED_TRACE(testing::Message() << "class #" << (&c - kClassCases));
    EXPECT_EQ(FolderTypeOfClass(c.ContainerClass), c.Type);
  }
}

}  // namespace
