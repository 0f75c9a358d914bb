#include "exchange/ReplyTemplates.h"

#include "store/EntryIds.h"

#include <cstring>

namespace mapisim {
namespace {

constexpr wchar_t kCreating[] = L"MS-OXORULE 3.1.4.2.5";
constexpr wchar_t kActionData[] = L"MS-OXORULE 2.2.5.1.2.2";

std::wstring ClassOf(const MailboxObject& message) {
  const SPropValue* v = message.props.ValueOf(PR_MESSAGE_CLASS_W);
  return v ? std::wstring(v->Value.lpszW) : std::wstring();
}

const SBinary* TemplateIdOf(const MailboxObject& message) {
  const SPropValue* v = message.props.ValueOf(PR_REPLY_TEMPLATE_ID);
  return v && v->Value.bin.cb == sizeof(GUID) ? &v->Value.bin : nullptr;
}

}  // namespace

bool ClassHasPrefix(const std::wstring& messageClass, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return messageClass.size() >= n && CompareStringOrdinal(messageClass.c_str(), static_cast<int>(n), prefix,
                                                          static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

TemplateProblem FindReplyTemplate(const StoreConfig& config, const MailboxContent& content, uint32_t folder,
                                  const ACTION& action, const MailboxObject** found) {
  *found = nullptr;
  ObjectKind kind{};
  uint32_t number = 0;
  const MailboxObject* message = nullptr;
  if (ParseObjectEntryId(config, reinterpret_cast<const BYTE*>(action.actReply.lpEntryId), action.actReply.cbEntryId,
                         kind, number))
    message = content.Find(number);
  if (!message || message->kind != ObjectKind::Message || message->parent != folder || !message->associated)
    return {kCreating, L"the action names no associated message of the rule's folder as its reply template"};
  const wchar_t* prefix = action.acttype == OP_OOF_REPLY ? kOofTemplateClass : kReplyTemplateClass;
  if (!ClassHasPrefix(ClassOf(*message), prefix))
    return {kCreating,
            L"the reply template's class \"" + ClassOf(*message) + L"\" does not start with \"" + prefix + L"\""};
  const SBinary* id = TemplateIdOf(*message);
  if (!id) return {kCreating, L"the reply template carries no PidTagReplyTemplateId (a GUID)"};
  if (std::memcmp(id->lpb, &action.actReply.guidReplyTemplate, sizeof(GUID)) != 0)
    return {kActionData, L"ReplyTemplateGUID differs from the template's PidTagReplyTemplateId"};
  for (const auto& [otherNumber, other] : content.objects) {
    const SBinary* otherId = otherNumber != number && other.kind == ObjectKind::Message && other.parent == folder
                                 ? TemplateIdOf(other)
                                 : nullptr;
    if (otherId && std::memcmp(otherId->lpb, id->lpb, sizeof(GUID)) == 0)
      return {kCreating, L"another reply template of the folder has the same PidTagReplyTemplateId"};
  }
  *found = message;
  return {};
}

}  // namespace mapisim
