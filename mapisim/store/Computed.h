// The computed properties of folders and messages, and the small value helpers they share with the
// store's own properties and table rows.
#pragma once

#include "store/MailboxSide.h"

#include <string>
#include <vector>

namespace mapisim {

// PR_STORE_SUPPORT_MASK of a store of `kind` (MS-OXCSTOR), following the 8-bit store mode.
ULONG StoreSupportMask(StoreKind kind);
void PutBinary(PropBag& bag, ULONG tag, const std::vector<BYTE>& bytes);
void PutLong(PropBag& bag, ULONG tag, ULONG value);
void PutBool(PropBag& bag, ULONG tag, bool value);
// The bag as the data file stores it: equal encodings mean equal values.
std::string EncodeBag(const PropBag& bag);

// The values of a folder's or message's computed properties, as objects and table rows show them.
void AddFolderComputed(const StoreSession& session, const MailboxContent& content, const MailboxObject& folder,
                       PropBag& out);
void AddMessageComputed(const StoreSession& session, const MailboxObject& message, PropBag& out);
// What changed from `before` to `after` (values set or changed, properties deleted) applied to
// `target`: a folder's or store's SaveChanges keeps what other handles stored meanwhile.
void ApplyChanges(const PropBag& before, const PropBag& after, PropBag& target);
// Stored and computed values as one bag (computed win).
PropBag RowBag(const StoreSession& session, const MailboxContent& content, const MailboxObject& object);

}  // namespace mapisim
