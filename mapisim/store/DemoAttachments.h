// The content of the demo mailbox's messages with attachments: every attach method of MS-OXCMSG
// 2.2.2.9 and OLE objects in the forms MS-OLEDS describes, built from bytes made here.
#pragma once

#include "store/Mailbox.h"

#include <string>
#include <vector>

namespace mapisim {

struct DemoContent {
  std::wstring body;
  std::vector<StoredAttachment> attachments;  // numbered from 0
};

// "Quarterly figures": a file by value, a hidden inline picture with a content id, an embedded message
// and a file by reference.
DemoContent QuarterlyFiguresContent();

// "Site visit notes": an OLE 2 packager object (with PR_ATTACH_RENDERING), an OLE 2 picture object and
// an OLE 1 packager object at rendering positions in the body (the last two at the same one), a hidden
// file and a file without a rendering position. MAPI_E_CALL_FAILED (a text) when a compound file cannot
// be made.
Outcome SiteVisitContent(DemoContent& content);

}  // namespace mapisim
