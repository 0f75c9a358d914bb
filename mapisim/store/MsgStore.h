// The store layer inside the DLL: opening stores, and the factories of folder and message objects.
#pragma once

#include "core/SimMAPI.h"
#include "store/Computed.h"
#include "store/MailboxSide.h"

namespace mapisim {

inline constexpr IID kIID_IMsgStore = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIContainer = {0x0002030B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_IMAPIFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {7FE3C629-4D9A-4510-A479-56962B246DC6}
inline constexpr IID kIID_IExchangeManageStoreEx = {
    0x7FE3C629, 0x4D9A, 0x4510, {0xA4, 0x79, 0x56, 0x96, 0x2B, 0x24, 0x6D, 0xC6}};

// IMsgStore::OpenEntry and IMAPIFolder::OpenEntry: the object an entry id names, checked against
// the store's and the folder's access.
HRESULT OpenObject(const SessionPtr& session, ULONG cbEntryID, const BYTE* entryId, ULONG ulFlags, ULONG* objType,
                   IUnknown** object, std::wstring& why);
// Either OpenEntry method as a whole, logged as `method`, its failure kept in `errors`.
HRESULT OpenEntryCall(LastError& errors, const wchar_t* method, const SessionPtr& session, ULONG cbEntryID,
                      LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulObjType, LPUNKNOWN* lppUnk);
HRESULT NewFolderObject(const SessionPtr& session, uint32_t number, bool modify, IMAPIFolder** folder);
HRESULT NewMessageObject(const SessionPtr& session, uint32_t number, bool modify, IMessage** message);
// A message not yet saved in `folder`.
HRESULT CreateMessageObject(const SessionPtr& session, uint32_t folder, bool associated, IMessage** message);

// The test hook behind MAPISimTestOpenStore.
HRESULT TestOpenStore(const wchar_t* directory, uint32_t kind, uint32_t number, uint32_t options, uint32_t flags,
                      IUnknown** store, std::wstring& error);

}  // namespace mapisim
