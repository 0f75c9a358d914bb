#include "Shared.PropTags.FolderTypes.h"

#include <windows.h>

namespace Shared {

namespace {

struct TClassPart {
  const wchar_t* Part;
  TMAPIFldType Type;
};

// Tested in this order: ".Note" first, so that IPF.Note.* stays undefined; ".StickyNote" does
// not contain ".Note".
constexpr TClassPart kClassParts[] = {
    {L".Note", oFolderUndefined},  {L".Appointment", oFolderCalendar}, {L".Contact", oFolderContacts},
    {L".Journal", oFolderJournal}, {L".Task", oFolderTasks},           {L".StickyNote", oFolderNotes},
};

bool ContainsNoCase(std::wstring_view AText, std::wstring_view APart) {
  return FindStringOrdinal(FIND_FROMSTART, AText.data(), static_cast<int>(AText.size()), APart.data(),
                           static_cast<int>(APart.size()), TRUE) >= 0;
}

}  // namespace

TMAPIFldType FolderTypeOfClass(std::wstring_view AContainerClass) {
  if (AContainerClass.empty()) return oFolderUndefined;
  for (const TClassPart& entry : kClassParts)
    if (ContainsNoCase(AContainerClass, entry.Part)) return entry.Type;
  return oFolderUndefined;
}

}  // namespace Shared
