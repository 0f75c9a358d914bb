#include "store/Transfer.h"

namespace mapisim {
namespace {

constexpr ULONG kDataId = PROP_ID(PR_ATTACH_DATA_OBJ);  // PR_ATTACH_DATA_BIN and _OBJ share it

ULONG MethodOf(const PropBag& props) {
  const SPropValue* method = props.ValueOf(PR_ATTACH_METHOD);
  return method ? static_cast<ULONG>(method->Value.l) : NO_ATTACHMENT;
}

// A value as another store keeps it: a named id under that store's id, an embedded message carried
// over whole. False when it has no meaning there (a named id without a name).
bool ValueForStore(const PropBag::Entry& entry, ULONG method, const NameMap& from, const NameAssigner& to,
                   PropBag& out) {
  ULONG id = PROP_ID(entry.tag);
  if (id >= kFirstNamedId) {
    const std::optional<PropName> name = from.NameOf(id);
    const std::optional<ULONG> mapped = name ? to(*name) : std::nullopt;
    if (!mapped) return false;
    id = *mapped;
  }
  const SPropValue& value = entry.value.Value();
  MailboxObject embedded;
  if (id == kDataId && PROP_TYPE(entry.tag) == PT_OBJECT && method == ATTACH_EMBEDDED_MSG &&
      DecodeEmbeddedMessage(value.Value.bin.lpb, value.Value.bin.cb, embedded)) {
    std::vector<BYTE> bytes;
    if (FAILED(EncodeEmbeddedMessage(MessageForStore(embedded, from, to), bytes))) return false;
    out.Put(entry.tag, StoredValue::Binary(PROP_TAG(PT_BINARY, id), bytes.data(), bytes.size()));
    return true;
  }
  if (id == PROP_ID(entry.tag)) {
    out.Put(entry.tag, entry.value);
    return true;
  }
  SPropValue renamed = value;
  renamed.ulPropTag = PROP_TAG(PROP_TYPE(value.ulPropTag), id);
  StoredValue stored;
  if (FAILED(StoredValue::Make(renamed, stored))) return false;
  out.Put(PROP_TAG(PROP_TYPE(entry.tag), id), std::move(stored));
  return true;
}

PropBag BagForStore(const PropBag& bag, const NameMap& from, const NameAssigner& to) {
  PropBag out;
  const ULONG method = MethodOf(bag);
  for (const auto& [id, entry] : bag.Entries()) ValueForStore(entry, method, from, to, out);
  return out;
}

}  // namespace

MailboxObject MessageForStore(const MailboxObject& message, const NameMap& from, const NameAssigner& to) {
  MailboxObject copy;
  copy.kind = ObjectKind::Message;
  copy.associated = message.associated;
  copy.props = BagForStore(message.props, from, to);
  copy.recipients = message.recipients;
  copy.nextRowId = message.nextRowId;
  copy.attachments = AttachmentsForStore(message.attachments, from, to);
  copy.nextAttachNum = message.nextAttachNum;
  return copy;
}

std::vector<StoredAttachment> AttachmentsForStore(const std::vector<StoredAttachment>& attachments, const NameMap& from,
                                                  const NameAssigner& to) {
  std::vector<StoredAttachment> copies;
  for (const StoredAttachment& attachment : attachments)
    copies.push_back(StoredAttachment{attachment.number, BagForStore(attachment.props, from, to)});
  return copies;
}

}  // namespace mapisim
