#include "session/ProfileSection.h"

#include "props/PropObject.h"
#include "store/Stores.h"

#include <cstring>

namespace mapisim {
namespace {

// Profile sections are no store's objects: they share a store number no store uses.
constexpr uint32_t kSectionsStore = 0;

class ProfileSectionCore final : public PropCore {
 public:
  ProfileSectionCore(IUnknown& owner, Identity identity, PropBag values) : PropCore(owner, std::move(identity)) {
    Bag() = std::move(values);
  }
};

using ProfileSectionObject = PropObject<IProfSect, ProfileSectionCore>;

bool SameUid(const MAPIUID& a, const MAPIUID& b) { return std::memcmp(a.ab, b.ab, sizeof a.ab) == 0; }

void PutText(PropBag& bag, ULONG tag, const std::wstring& text) {
  bag.Put(tag, PROP_TYPE(tag) == PT_UNICODE ? StoredValue::Unicode(tag, text)
                                            : StoredValue::String8(tag, std::string(text.begin(), text.end())));
}

void PutUid(PropBag& bag, ULONG tag, const MAPIUID& uid) {
  bag.Put(tag, StoredValue::Binary(tag, uid.ab, sizeof uid.ab));
}

const StoreConfig* PrimaryMailbox(const std::vector<StoreConfig>& stores) {
  for (const StoreConfig& store : stores)
    if (store.kind == StoreKind::ExchangePrivate) return &store;
  return nullptr;
}

// What Exchange keeps about the mailbox: the user, the server and the cache mode.
void PutMailboxConfiguration(PropBag& bag, const StoreConfig& mailbox) {
  bag.Put(kTagProfileConfigFlags,
          StoredValue::Long(kTagProfileConfigFlags, mailbox.cached ? static_cast<LONG>(kConfigOstCachePrivate) : 0));
  if (mailbox.cached) PutText(bag, kTagProfileOfflineStorePath, JoinPath(mailbox.dataDirectory, mailbox.fileName));
  PutText(bag, kTagProfileUser, mailbox.ownerLegacyDN);
  PutText(bag, kTagProfileHomeServer, ServerName());
  PutText(bag, kTagProfileHomeServerDN, ServerDN());
  for (const MailboxUser& user : OrganisationUsers())
    if (user.legacyDN == mailbox.ownerLegacyDN) PutText(bag, kTagProfileUserSmtp, user.smtpAddress);
}

}  // namespace

bool ProfileSectionValues(const Profile& profile, const std::vector<StoreConfig>& stores, const MAPIUID& uid,
                          PropBag& values) {
  values = PropBag();
  const StoreConfig* mailbox = PrimaryMailbox(stores);
  if (SameUid(uid, kProfileInstanceUid)) {
    PutText(values, PR_PROFILE_NAME_W, profile.name);
    return true;
  }
  if (SameUid(uid, kGlobalProfileSectionUid)) {
    if (mailbox) PutMailboxConfiguration(values, *mailbox);
    return true;
  }
  if (stores.empty()) return false;
  const StoreConfig& first = stores.front();  // one service per profile
  if (SameUid(uid, first.serviceUid)) {
    PutUid(values, PR_SERVICE_UID, first.serviceUid);
    if (IsExchangeKind(first.kind)) {
      PutText(values, PR_SERVICE_NAME_W, L"MSEMS");
      PutText(values, PR_DISPLAY_NAME_W, L"Microsoft Exchange");
      PutUid(values, kTagEmsmdbSectionUid, first.emsmdbSectionUid);
    } else {
      PutText(values, PR_SERVICE_NAME_W, L"MSUPST MS");
      PutText(values, PR_DISPLAY_NAME_W, first.displayName);
      PutText(values, kTagPstPath, first.pstPath);
    }
    return true;
  }
  if (mailbox && SameUid(uid, mailbox->emsmdbSectionUid)) {
    PutUid(values, PR_SERVICE_UID, mailbox->serviceUid);
    PutText(values, PR_DISPLAY_NAME_W, L"Microsoft Exchange");
    PutMailboxConfiguration(values, *mailbox);
    return true;
  }
  return false;
}

HRESULT CreateProfileSection(PropBag values, bool writable, IProfSect** section) {
  PropCore::Identity identity{StoreByNumber(kSectionsStore), MAPI_PROFSECT, !writable};
  *section = new ProfileSectionObject(L"IProfSect", kIID_IProfSect, std::move(identity), std::move(values));
  return S_OK;
}

}  // namespace mapisim
