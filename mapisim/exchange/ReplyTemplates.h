// Reply templates of OP_REPLY and OP_OOF_REPLY actions (MS-OXORULE 3.1.4.2.5): associated messages of
// the rule's folder, of class "IPM.Note.rules.ReplyTemplate." or "IPM.Note.rules.OOFTemplate." and
// more, each carrying a PidTagReplyTemplateId unique in the folder. An action names its template by
// entry id and by ReplyTemplateGUID, which equals that id (2.2.5.1.2.2).
#pragma once

#include "store/Mailbox.h"
#include "session/StoreConfig.h"

#include <string>

#define PR_REPLY_TEMPLATE_ID PROP_TAG(PT_BINARY, 0x65C2)  // MS-OXORULE 2.2.9.2

namespace mapisim {

// The class prefixes of reply templates; a reply made from one keeps its template's class.
inline constexpr wchar_t kReplyTemplateClass[] = L"IPM.Note.rules.ReplyTemplate.";
inline constexpr wchar_t kOofTemplateClass[] = L"IPM.Note.rules.OOFTemplate.";

// Message classes compare ignoring case.
bool ClassHasPrefix(const std::wstring& messageClass, const wchar_t* prefix);

// Where a template lookup failed: the section of the rule broken and what was wrong.
struct TemplateProblem {
  const wchar_t* section = nullptr;  // nullptr: no problem
  std::wstring text;
};

// The template `action` (OP_REPLY or OP_OOF_REPLY) names in folder `folder`; `found` gets it when the
// lookup succeeds (no problem).
TemplateProblem FindReplyTemplate(const StoreConfig& config, const MailboxContent& content, uint32_t folder,
                                  const ACTION& action, const MailboxObject** found);

}  // namespace mapisim
