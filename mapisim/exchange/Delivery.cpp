#include "exchange/Delivery.h"

#include "store/EntryIds.h"
#include "exchange/ReplyTemplates.h"
#include "exchange/RuleMail.h"
#include "exchange/Submission.h"
#include "session/Fixtures.h"
#include "tables/Restriction.h"
#include "exchange/RuleValues.h"
#include "core/Text.h"

#include <algorithm>
#include <memory>

namespace mapisim {
namespace {

// Rule errors of MS-OXORULE 2.2.7.2.
constexpr LONG kErrorParsingRule = 0x00000004;
constexpr LONG kErrorRetrievingTemplate = 0x0000000A;

std::wstring Text(const PropBag& bag, ULONG tag) {
  const SPropValue* v = bag.ValueOf(tag);
  return v ? std::wstring(v->Value.lpszW) : std::wstring();
}

LONG Long(const PropBag& bag, ULONG tag) {
  const SPropValue* v = bag.ValueOf(tag);
  return v ? v->Value.l : 0;
}

// How the delivery log names a rule: its name, or its provider when it has none (the Out-of-Office
// rule has no name).
std::wstring RuleLabel(const PropBag& rule) {
  const std::wstring name = Text(rule, PR_RULE_NAME_W);
  return name.empty() ? L"of " + Text(rule, PR_RULE_PROVIDER_W) : L"\"" + name + L"\"";
}

// A message's stored values as a restriction sees them.
class MessageSubject final : public RestrictionSubject {
 public:
  explicit MessageSubject(const PropBag& props) : m_props(props) {}
  const SPropValue* Find(ULONG tag) const override {
    const PropBag::Entry* entry = m_props.Find(PROP_ID(tag));
    if (!entry || PROP_TYPE(entry->value.Tag()) == PT_ERROR) return nullptr;
    return &entry->value.Value();
  }

 private:
  const PropBag& m_props;
};

// The folder of this store an entry id names, or 0.
uint32_t FolderOf(const StoreConfig& config, const MailboxContent& content, ULONG cb, const void* id) {
  ObjectKind kind{};
  uint32_t number = 0;
  if (!id || !ParseObjectEntryId(config, static_cast<const BYTE*>(id), cb, kind, number)) return 0;
  const MailboxObject* folder = content.Find(number);
  return kind == ObjectKind::Folder && folder && folder->kind == ObjectKind::Folder ? number : 0;
}

uint32_t FolderOfStoreProp(const StoreConfig& config, const MailboxContent& content, ULONG tag) {
  const SPropValue* id = content.storeProps.ValueOf(tag);
  return id ? FolderOf(config, content, id->Value.bin.cb, id->Value.bin.lpb) : 0;
}

// A move or copy leaves the store when it names another store.
bool InThisStore(const StoreConfig& config, const ACTION& action) {
  const auto& move = action.actMoveCopy;
  return move.cbStoreEntryId == 0 ||
         IsEntryIdOfStore(config, reinterpret_cast<const BYTE*>(move.lpStoreEntryId), move.cbStoreEntryId);
}

class RuleRunner {
 public:
  RuleRunner(const StoreConfig& config, MailboxContent& content, DeliveryResult& result)
      : m_config(config), m_content(content), m_result(result) {}

  void Run(uint32_t inbox) {
    m_folder = inbox;
    const auto tables = m_content.tables.find(inbox);
    if (tables == m_content.tables.end()) return;
    std::vector<PropBag>& rules = tables->second.rules;
    std::vector<size_t> order(rules.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return Long(rules[a], PR_RULE_SEQUENCE) < Long(rules[b], PR_RULE_SEQUENCE);
    });
    const SPropValue* oofState = m_content.storeProps.ValueOf(PR_OOF_STATE);
    m_oof = oofState && oofState->Value.b;
    for (const size_t index : order) {
      PropBag& rule = rules[index];
      const ULONG state = static_cast<ULONG>(Long(rule, PR_RULE_STATE));
      if (!(state & ST_ENABLED) || ((state & ST_ONLY_WHEN_OOF) && !m_oof)) continue;
      if (!Matches(rule)) continue;
      m_result.log.push_back(L"rule " + RuleLabel(rule) + L" matched");
      if (const SPropValue* actions = rule.ValueOf(PR_RULE_ACTIONS); actions && ActionsIn(*actions)) {
        const ACTIONS& list = *ActionsIn(*actions);
        for (UINT i = 0; i < list.cActions && m_result.message != 0; ++i) Apply(list.lpAction[i], i, rule);
      }
      if (m_result.message == 0 || (state & ST_EXIT_LEVEL)) return;
    }
  }

 private:
  // A stored condition is checked as Restrict checks a restriction before it is evaluated: a file
  // made elsewhere may hold any tree. A rule whose condition cannot be evaluated is skipped and
  // marked ST_ERROR (MS-OXORULE 3.2.5.1.3); the delivery goes on.
  bool Matches(PropBag& rule) {
    const SPropValue* condition = rule.ValueOf(PR_RULE_CONDITION);
    if (!condition || !RestrictionIn(*condition)) return true;  // a rule for every message
    std::unique_ptr<OwnedRestriction> checked;
    if (FAILED(OwnedRestriction::Make(*RestrictionIn(*condition), checked))) {
      m_result.log.push_back(L"rule " + RuleLabel(rule) + L" skipped: its condition cannot be evaluated");
      ReportError(rule, kErrorParsingRule, nullptr);
      return false;
    }
    RestrictionEvaluator evaluator(checked->Root());
    return evaluator.Matches(MessageSubject(Message().props));
  }

  MailboxObject& Message() { return *m_content.Find(m_result.message); }

  // MS-OXORULE 3.2.5.1.3: the first time a rule is found in error, a deferred error message (2.2.7) goes
  // to the Deferred Action Folder and the rule gets ST_ERROR, which keeps its later errors from adding
  // more. `action` is the failing action and its number, when one failed.
  void ReportError(PropBag& rule, LONG error, const std::pair<const ACTION*, ULONG>* action) {
    const LONG state = Long(rule, PR_RULE_STATE);
    if (state & ST_ERROR) return;
    rule.Put(PR_RULE_STATE, StoredValue::Long(PR_RULE_STATE, state | static_cast<LONG>(ST_ERROR)));
    MailboxObject dem;
    dem.kind = ObjectKind::Message;
    dem.parent = DeferredActionFolder();
    PropBag& p = dem.props;
    p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPC.Microsoft Exchange 4.0.Deferred Error"));
    p.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ));
    p.Put(PR_RULE_ERROR, StoredValue::Long(PR_RULE_ERROR, error));
    if (action) {
      p.Put(PR_RULE_ACTION_TYPE, StoredValue::Long(PR_RULE_ACTION_TYPE, static_cast<LONG>(action->first->acttype)));
      p.Put(PR_RULE_ACTION_NUMBER, StoredValue::Long(PR_RULE_ACTION_NUMBER, static_cast<LONG>(action->second)));
    }
    p.Put(PR_RULE_PROVIDER_W, StoredValue::Unicode(PR_RULE_PROVIDER_W, Text(rule, PR_RULE_PROVIDER_W)));
    const std::vector<BYTE> original = ObjectEntryId(m_config, ObjectKind::Message, m_result.message);
    p.Put(PR_DAM_ORIGINAL_ENTRYID, StoredValue::Binary(PR_DAM_ORIGINAL_ENTRYID, original.data(), original.size()));
    const std::vector<BYTE> folder = ObjectEntryId(m_config, ObjectKind::Folder, m_folder);
    p.Put(PR_RULE_FOLDER_ENTRYID, StoredValue::Binary(PR_RULE_FOLDER_ENTRYID, folder.data(), folder.size()));
    if (const PropBag::Entry* id = rule.Find(PROP_ID(PR_RULE_ID))) p.Put(PR_RULE_ID, id->value);
    m_content.Add(std::move(dem));
    m_result.log.push_back(L"  rule error " + Hex(static_cast<ULONG>(error)) +
                           L": ST_ERROR set, a deferred error message left in \"" + kDeferredActionFolder + L"\"");
  }

  // The store's Deferred Action Folder, a folder under the root, made when first needed.
  uint32_t DeferredActionFolder() {
    if (const MailboxObject* found = m_content.ChildNamed(kRootFolder, kDeferredActionFolder)) return found->number;
    MailboxObject folder;
    folder.parent = kRootFolder;
    folder.props.Put(PR_DISPLAY_NAME_W, StoredValue::Unicode(PR_DISPLAY_NAME_W, kDeferredActionFolder));
    return m_content.Add(std::move(folder));
  }

  // `rule` is the rule the action belongs to (action number `index`); the Out-of-Office reply keeps its
  // history there.
  void Apply(const ACTION& action, ULONG index, PropBag& rule) {
    switch (action.acttype) {
      case OP_TAG: {
        StoredValue value;
        if (SUCCEEDED(StoredValue::Make(action.propTag, value))) {
          Message().props.Put(action.propTag.ulPropTag, std::move(value));
          m_result.log.push_back(L"  set property " + Hex(action.propTag.ulPropTag));
        }
        return;
      }
      case OP_MARK_AS_READ: {
        const LONG flags = Long(Message().props, PR_MESSAGE_FLAGS) | MSGFLAG_READ;
        Message().props.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, flags));
        m_result.log.push_back(L"  marked as read");
        return;
      }
      case OP_DELETE:
        m_content.Remove(m_result.message);
        m_result.message = 0;
        m_result.log.push_back(L"  deleted");
        return;
      case OP_MOVE:
      case OP_COPY: {
        const uint32_t target =
            InThisStore(m_config, action)
                ? FolderOf(m_config, m_content, action.actMoveCopy.cbFldEntryId, action.actMoveCopy.lpFldEntryId)
                : 0;
        if (target == 0) {
          m_result.log.push_back(L"  move or copy to a folder outside this store: not carried out");
          return;
        }
        if (action.acttype == OP_MOVE) {
          Message().parent = target;
          m_result.folder = target;
          m_result.log.push_back(L"  moved");
        } else {
          MailboxObject copy = Message();
          copy.parent = target;
          m_content.Add(std::move(copy));
          m_result.log.push_back(L"  copied");
        }
        return;
      }
      case OP_REPLY: Reply(action, index, rule); return;
      case OP_OOF_REPLY:
        if (m_oof) Reply(action, index, rule);
        return;
      case OP_FORWARD:
      case OP_DELEGATE: Forward(action); return;
      case OP_BOUNCE: Bounce(action); return;
      default:
        m_result.log.push_back(L"  action " + std::to_wstring(action.acttype) + L": not carried out by the simulator");
        return;
    }
  }

  // MS-OXORULE 2.2.5.1.2.4: a forward or delegated copy goes to the action's recipients once this
  // delivery is stored. Mail that arrived by a rule goes no further (3.2.5.1: no loops).
  void Forward(const ACTION& action) {
    const bool forward = action.acttype == OP_FORWARD;
    const std::wstring what = forward ? L"  forward" : L"  delegate";
    if (ArrivedByRule(Message().props)) {
      m_result.log.push_back(what + L": not sent, the message arrived by a rule");
      return;
    }
    if (forward && (action.ulActionFlavor & FWD_AS_SMS_ALERT)) {
      m_result.log.push_back(what + L" as a text message: not carried out, the organisation has no SMS gateway");
      return;
    }
    RuleMail mail;
    std::wstring why = L"the mailbox has no owner in the organisation";
    bool made = false;
    if (!forward)
      made = DelegateOf(m_config, Message(), *action.lpadrlist, mail);
    else if (action.ulActionFlavor & FWD_AS_ATTACHMENT)
      made = ForwardAsAttachmentOf(m_config, Message(), *action.lpadrlist, mail, why);
    else
      made = ForwardOf(m_config, Message(), action.ulActionFlavor, *action.lpadrlist, mail);
    if (!made) {
      m_result.log.push_back(what + L": not sent, " + why);
      return;
    }
    m_result.log.push_back(what + L" (flavor " + Hex(action.ulActionFlavor) + L") to " + RowLabels(mail.to));
    m_result.outgoing.push_back(std::move(mail));
  }

  // MS-OXORULE 2.2.5.1.2.5: the message is rejected; a non-delivery report with the bounce code goes
  // to its sender unless it arrived by a rule (no report about a report).
  void Bounce(const ACTION& action) {
    RuleMail report;
    if (ArrivedByRule(Message().props))
      m_result.log.push_back(L"  bounced without a report: the message arrived by a rule");
    else if (!BounceReportOf(m_config, Message(), action.scBounceCode, report))
      m_result.log.push_back(L"  bounced without a report: no sender, or the mailbox has no owner");
    else {
      m_result.log.push_back(L"  bounced (code " + Hex(static_cast<ULONG>(action.scBounceCode)) +
                             L"): a non-delivery report to " + RowLabels(report.to));
      m_result.outgoing.push_back(std::move(report));
    }
    m_content.Remove(m_result.message);
    m_result.message = 0;
  }

  // The reply made from the action's template goes to the sender once this delivery is stored; a copy
  // is filed in Sent Items. With ST_KEEP_OOF_HIST each sender is answered once while the rule lasts.
  // A template that cannot be retrieved (entry id and ReplyTemplateGUID must both name it) is the rule
  // error 0x0000000A of MS-OXORULE 2.2.7.2: no reply is sent, the error is reported and the other
  // actions go on (3.2.5.1.3). Mail that arrived by a rule, or whose sender suppressed this response
  // (MS-OXOMSG 2.2.1.77), is not answered.
  void Reply(const ACTION& action, ULONG index, PropBag& rule) {
    const bool oof = action.acttype == OP_OOF_REPLY;
    const std::wstring what = oof ? L"  Out-of-Office reply" : L"  reply";
    const PropBag& original = Message().props;
    if (ArrivedByRule(original) || ResponseSuppressed(original, oof)) {
      m_result.log.push_back(what + L": not sent, the message arrived by a rule or suppresses it");
      return;
    }
    if (action.ulActionFlavor & STOCK_REPLY_TEMPLATE) {
      m_result.log.push_back(what + L" from a stock template: not carried out, the server keeps none");
      return;
    }
    const std::wstring sender = Text(original, PR_SENDER_EMAIL_ADDRESS_W);
    const bool keepHistory = (Long(rule, PR_RULE_STATE) & ST_KEEP_OOF_HIST) != 0;
    std::vector<std::wstring> history = History(rule);
    if (keepHistory && std::find(history.begin(), history.end(), sender) != history.end()) {
      m_result.log.push_back(what + L": " + sender + L" was answered before");
      return;
    }
    const MailboxObject* replyTemplate = nullptr;
    if (const TemplateProblem problem = FindReplyTemplate(m_config, m_content, m_folder, action, &replyTemplate);
        problem.section) {
      m_result.log.push_back(what + L": error retrieving the reply template (" + problem.text + L")");
      const std::pair<const ACTION*, ULONG> failed{&action, index};
      ReportError(rule, kErrorRetrievingTemplate, &failed);
      return;
    }
    RuleMail reply;
    if (!ReplyOf(m_config, Message(), *replyTemplate, action.ulActionFlavor, reply)) {
      m_result.log.push_back(what + L": not sent, nobody to answer or the mailbox has no owner");
      return;
    }
    if (const uint32_t sent = FolderOfStoreProp(m_config, m_content, PR_IPM_SENTMAIL_ENTRYID)) {
      MailboxObject copy = reply.message;
      copy.parent = sent;
      copy.props.Put(PR_MESSAGE_FLAGS, StoredValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ));
      m_content.Add(std::move(copy));
    }
    m_result.log.push_back(what + L" to " + RowLabels(reply.to));
    m_result.outgoing.push_back(std::move(reply));
    if (keepHistory) {
      history.push_back(sender);
      SetHistory(rule, history);
    }
  }

  static std::vector<std::wstring> History(const PropBag& rule) {
    std::vector<std::wstring> senders;
    if (const SPropValue* v = rule.ValueOf(kTagOofHistory))
      for (ULONG i = 0; i < v->Value.MVszW.cValues; ++i) senders.emplace_back(v->Value.MVszW.lppszW[i]);
    return senders;
  }

  static void SetHistory(PropBag& rule, const std::vector<std::wstring>& senders) {
    std::vector<LPWSTR> texts;
    for (const std::wstring& sender : senders) texts.push_back(const_cast<LPWSTR>(sender.c_str()));
    SPropValue value{kTagOofHistory, 0, {}};
    value.Value.MVszW = SWStringArray{static_cast<ULONG>(texts.size()), texts.data()};
    StoredValue stored;
    if (SUCCEEDED(StoredValue::Make(value, stored))) rule.Put(kTagOofHistory, std::move(stored));
  }

  const StoreConfig& m_config;
  MailboxContent& m_content;
  DeliveryResult& m_result;
  uint32_t m_folder = 0;  // the folder whose rules run
  bool m_oof = false;
};

// A message from outside the organisation as it arrives.
MailboxObject MessageOf(const IncomingMessage& incoming) {
  MailboxObject message;
  PropBag& p = message.props;
  p.Put(PR_MESSAGE_CLASS_W, StoredValue::Unicode(PR_MESSAGE_CLASS_W, L"IPM.Note"));
  p.Put(PR_SUBJECT_W, StoredValue::Unicode(PR_SUBJECT_W, incoming.subject));
  p.Put(PR_SENDER_NAME_W, StoredValue::Unicode(PR_SENDER_NAME_W, incoming.senderName));
  p.Put(PR_SENDER_ADDRTYPE_W, StoredValue::Unicode(PR_SENDER_ADDRTYPE_W, L"SMTP"));
  p.Put(PR_SENDER_EMAIL_ADDRESS_W, StoredValue::Unicode(PR_SENDER_EMAIL_ADDRESS_W, incoming.senderAddress));
  p.Put(PR_SENT_REPRESENTING_NAME_W, StoredValue::Unicode(PR_SENT_REPRESENTING_NAME_W, incoming.senderName));
  p.Put(PR_BODY_W, StoredValue::Unicode(PR_BODY_W, incoming.body));
  p.Put(PR_IMPORTANCE, StoredValue::Long(PR_IMPORTANCE, IMPORTANCE_NORMAL));
  p.Put(PR_CLIENT_SUBMIT_TIME, StoredValue::Time(PR_CLIENT_SUBMIT_TIME, NowFileTime()));
  message.attachments = incoming.attachments;
  message.nextAttachNum = static_cast<uint32_t>(incoming.attachments.size());
  return message;
}

}  // namespace

Outcome DeliverObject(const StoreConfig& config, MailboxContent& content, MailboxObject message,
                      DeliveryResult& result) {
  const uint32_t inbox = content.receiveFolder;
  const MailboxObject* receiver = content.Find(inbox);
  if (!receiver) return {MAPI_E_NOT_FOUND, L"the store '" + config.displayName + L"' has no Inbox"};
  if (receiver->kind != ObjectKind::Folder)
    return {MAPI_E_NOT_FOUND, L"the receive folder of the store '" + config.displayName + L"' (object " +
                                  std::to_wstring(inbox) + L") is not a folder"};
  message.kind = ObjectKind::Message;
  message.number = 0;
  message.parent = inbox;
  message.associated = false;
  // Unread; MSGFLAG_HASATTACH follows the attachments it brings (MS-OXCMSG 2.2.1.6).
  message.props.Put(PR_MESSAGE_FLAGS,
                    StoredValue::Long(PR_MESSAGE_FLAGS, message.attachments.empty() ? 0 : MSGFLAG_HASATTACH));
  message.props.Put(PR_MESSAGE_DELIVERY_TIME, StoredValue::Time(PR_MESSAGE_DELIVERY_TIME, NowFileTime()));
  result = DeliveryResult{};
  result.message = content.Add(std::move(message));
  result.folder = inbox;
  RuleRunner(config, content, result).Run(inbox);
  return {};
}

Outcome ProfileMailbox(const std::wstring& dataDirectory, const std::wstring& profile, StoreConfig& config) {
  Profile found;
  if (const Outcome lookup = ProfileStore(dataDirectory).Find(profile, found); !lookup.Ok()) return lookup;
  for (const StoreConfig& store : ProfileStores(dataDirectory, found))
    if (store.isDefault) {
      config = store;
      return {};
    }
  return {MAPI_E_NOT_FOUND, L"the profile \"" + found.name + L"\" has no mailbox"};
}

Outcome DeliverToInbox(const StoreConfig& config, const IncomingMessage& incoming, DeliveryResult& result) {
  std::vector<std::wstring> log;
  const Outcome delivered = DeliverAndSend(
      config, [&](MailboxContent&) { return MessageOf(incoming); }, result, log);
  result.log = std::move(log);
  return delivered;
}

}  // namespace mapisim
