// Shared by the mailbox store tests: the toolchain's MAPI headers (the simulator's own side of the
// boundary), holders, a store opened through the store layer's test hook, and property readers.
#pragma once

#include "SimMapi.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SimMailbox {

using SimTest::IManageStore;
using SimTest::kIID_IExchangeManageStore;
using SimTest::kIID_IMAPIAdviseSink;
using SimTest::kIID_IMAPIFolder;
using SimTest::kIID_IMAPIProp;
using SimTest::kIID_IMessage;
using SimTest::kIID_IMsgStore;
using SimTest::kMdbOnline;
using SimTest::LastFunctionError;
using SimTest::TBuffer;
using SimTest::TRef;
using SimTest::TRows;
using SimTest::TSimData;

inline constexpr IID kIID_IExchangeManageStoreEx = {
    0x7FE3C629, 0x4D9A, 0x4510, {0xA4, 0x79, 0x56, 0x96, 0x2B, 0x24, 0x6D, 0xC6}};

inline constexpr ULONG kAppointmentId = PROP_TAG(PT_BINARY, 0x36D0);
inline constexpr ULONG kContactId = PROP_TAG(PT_BINARY, 0x36D1);
inline constexpr ULONG kJournalId = PROP_TAG(PT_BINARY, 0x36D2);
inline constexpr ULONG kNoteId = PROP_TAG(PT_BINARY, 0x36D3);
inline constexpr ULONG kTaskId = PROP_TAG(PT_BINARY, 0x36D4);
inline constexpr ULONG kDraftsId = PROP_TAG(PT_BINARY, 0x36D7);
inline constexpr ULONG kAdditionalRenIds = PROP_TAG(PT_MV_BINARY, 0x36D8);
inline constexpr ULONG kStoreOffline = PROP_TAG(PT_BOOLEAN, 0x6632);
inline constexpr ULONG kOwnerName = PROP_TAG(PT_UNICODE, 0x661C);
inline constexpr ULONG kContainerClass = PROP_TAG(PT_UNICODE, 0x3613);
inline constexpr ULONG kShowSoftDeletes = 0x00000002;

using TBytes = std::vector<BYTE>;

// IExchangeManageStoreEx: IExchangeManageStore, then CreateStoreEntryID2.
struct IManageStoreEx : public IManageStore {
  virtual HRESULT STDMETHODCALLTYPE CreateStoreEntryID2(ULONG cValues, LPSPropValue lpPropArray, ULONG ulFlags,
                                                        ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
};

struct TOpened {
  HRESULT Result = S_OK;
  TRef<IMsgStore> Store;
  std::wstring Error;
};

// A store of `AKind` numbered `ANumber` in `ADirectory`, made on first use, opened with `AFlags`.
inline TOpened OpenStore(const std::wstring& ADirectory, uint32_t AKind, ULONG AFlags, uint32_t AOptions = 0,
                         uint32_t ANumber = 7) {
  TOpened opened;
  IUnknown* unknown = nullptr;
  wchar_t error[512] = {};
  opened.Result = MAPISimTestOpenStore(ADirectory.c_str(), AKind, ANumber, AOptions, AFlags, &unknown, error, 512);
  opened.Error = error;
  if (unknown) {
    IMsgStore* store = nullptr;
    EXPECT_EQ(unknown->QueryInterface(kIID_IMsgStore, reinterpret_cast<void**>(&store)), S_OK);
    unknown->Release();
    *opened.Store.put() = store;
  }
  return opened;
}

// One property; PT_ERROR (with the error in Value.err) when it cannot be read.
struct TProp {
  ULONG Tag = 0;
  LONG Long = 0;
  bool Bool = false;
  std::wstring Text;
  TBytes Bytes;
  std::vector<TBytes> Multi;
  SCODE Error = S_OK;
  bool Ok() const { return PROP_TYPE(Tag) != PT_ERROR; }
};

inline TProp GetProp(IMAPIProp* AObject, ULONG ATag) {
  SizedSPropTagArray(1, tags) = {1, {ATag}};
  ULONG count = 0;
  TBuffer<SPropValue> values;
  TProp prop;
  const HRESULT hr = AObject->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, values.put());
  if (FAILED(hr) || count != 1) {
    prop.Tag = PROP_TAG(PT_ERROR, PROP_ID(ATag));
    prop.Error = hr;
    return prop;
  }
  const SPropValue& v = *values.get();
  prop.Tag = v.ulPropTag;
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_LONG: prop.Long = v.Value.l; break;
    case PT_BOOLEAN: prop.Bool = v.Value.b != 0; break;
    case PT_UNICODE: prop.Text = v.Value.lpszW; break;
    case PT_BINARY: prop.Bytes.assign(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb); break;
    case PT_MV_BINARY:
      for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i)
        prop.Multi.emplace_back(v.Value.MVbin.lpbin[i].lpb, v.Value.MVbin.lpbin[i].lpb + v.Value.MVbin.lpbin[i].cb);
      break;
    case PT_ERROR: prop.Error = v.Value.err; break;
    default: break;
  }
  return prop;
}

inline TBytes Bytes(IMAPIProp* AObject, ULONG ATag) { return GetProp(AObject, ATag).Bytes; }
inline LONG Long(IMAPIProp* AObject, ULONG ATag) { return GetProp(AObject, ATag).Long; }
inline std::wstring Name(IMAPIProp* AObject) { return GetProp(AObject, PR_DISPLAY_NAME_W).Text; }

inline HRESULT SetText(IMAPIProp* AObject, ULONG ATag, const std::wstring& AText) {
  SPropValue v{ATag, 0, {}};
  v.Value.lpszW = const_cast<wchar_t*>(AText.c_str());
  return AObject->SetProps(1, &v, nullptr);
}

inline HRESULT SetLong(IMAPIProp* AObject, ULONG ATag, LONG AValue) {
  SPropValue v{ATag, 0, {}};
  v.Value.l = AValue;
  return AObject->SetProps(1, &v, nullptr);
}

// Opens an entry through a store or a folder; the result and the object.
template <class TContainer>
inline std::pair<HRESULT, TRef<IUnknown>> Open(TContainer* AFrom, const TBytes& AId, ULONG AFlags) {
  ULONG type = 0;
  IUnknown* object = nullptr;
  const HRESULT hr =
      AFrom->OpenEntry(static_cast<ULONG>(AId.size()),
                       AId.empty() ? nullptr : reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(AId.data())), nullptr,
                       AFlags, &type, &object);
  return {hr, TRef<IUnknown>(object)};
}

template <class T, class TContainer>
inline TRef<T> OpenAs(TContainer* AFrom, const TBytes& AId, ULONG AFlags, const IID& AIid) {
  auto [hr, object] = Open(AFrom, AId, AFlags);
  EXPECT_EQ(hr, S_OK);
  TRef<T> typed;
  if (object) {
    EXPECT_EQ(object->QueryInterface(AIid, reinterpret_cast<void**>(typed.put())), S_OK);
  }
  return typed;
}

inline TRef<IMAPIFolder> OpenFolder(IMsgStore* AStore, const TBytes& AId, ULONG AFlags = MAPI_BEST_ACCESS) {
  return OpenAs<IMAPIFolder>(AStore, AId, AFlags, kIID_IMAPIFolder);
}

inline TBytes ReceiveFolder(IMsgStore* AStore) {
  ULONG cb = 0;
  TBuffer<ENTRYID> id;
  if (FAILED(AStore->GetReceiveFolder(nullptr, 0, &cb, id.put(), nullptr))) return {};
  const BYTE* p = reinterpret_cast<const BYTE*>(id.get());
  return TBytes(p, p + cb);
}

// A subfolder by display name, opened with AFlags (writable by default).
inline TRef<IMAPIFolder> Subfolder(IMsgStore* AStore, IMAPIFolder* AParent, const std::wstring& AName,
                                   ULONG AFlags = MAPI_BEST_ACCESS);

// The display names of a hierarchy table's rows ("name/depth" with CONVENIENT_DEPTH), in order.
inline std::vector<std::wstring> TableNames(IMAPITable* ATable, bool ADepth = false) {
  SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_W, PR_DEPTH, PR_SUBJECT_W}};
  EXPECT_EQ(ATable->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
  EXPECT_EQ(ATable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  std::vector<std::wstring> names;
  for (;;) {
    TRows rows;
    if (FAILED(ATable->QueryRows(50, 0, rows.put())) || rows->cRows == 0) break;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* v = rows->aRow[i].lpProps;
      std::wstring name = PROP_TYPE(v[0].ulPropTag) == PT_UNICODE   ? v[0].Value.lpszW
                          : PROP_TYPE(v[2].ulPropTag) == PT_UNICODE ? v[2].Value.lpszW
                                                                    : L"?";
      if (ADepth) name += L"/" + std::to_wstring(v[1].Value.l);
      names.push_back(name);
    }
  }
  return names;
}

inline std::vector<std::wstring> SubfolderNames(IMAPIFolder* AFolder, ULONG AFlags = 0) {
  TRef<IMAPITable> table;
  EXPECT_EQ(AFolder->GetHierarchyTable(AFlags, table.put()), S_OK);
  return table ? TableNames(table.get(), (AFlags & CONVENIENT_DEPTH) != 0) : std::vector<std::wstring>{};
}

inline TRef<IMAPIFolder> Subfolder(IMsgStore* AStore, IMAPIFolder* AParent, const std::wstring& AName, ULONG AFlags) {
  TRef<IMAPITable> table;
  EXPECT_EQ(AParent->GetHierarchyTable(0, table.put()), S_OK);
  SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_W, PR_ENTRYID}};
  table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
  TRows rows;
  EXPECT_EQ(table->QueryRows(1000, 0, rows.put()), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* v = rows->aRow[i].lpProps;
    if (PROP_TYPE(v[0].ulPropTag) == PT_UNICODE && AName == v[0].Value.lpszW)
      return OpenFolder(AStore, TBytes(v[1].Value.bin.lpb, v[1].Value.bin.lpb + v[1].Value.bin.cb), AFlags);
  }
  ADD_FAILURE() << "no subfolder of that name";
  return {};
}

inline TRef<IMAPIFolder> NewFolder(IMAPIFolder* AParent, const std::wstring& AName, ULONG AFlags = MAPI_UNICODE) {
  TRef<IMAPIFolder> folder;
  EXPECT_EQ(AParent->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(AName.c_str())),
                                  nullptr, nullptr, AFlags, folder.put()),
            S_OK);
  return folder;
}

// A saved message with that subject; its entry id.
inline TBytes NewMessage(IMAPIFolder* AFolder, const std::wstring& ASubject, ULONG AFlags = 0) {
  TRef<IMessage> message;
  EXPECT_EQ(AFolder->CreateMessage(nullptr, AFlags, message.put()), S_OK);
  if (!message) return {};
  EXPECT_EQ(SetText(message.get(), PR_SUBJECT_W, ASubject), S_OK);
  EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  return Bytes(message.get(), PR_ENTRYID);
}

inline std::vector<std::wstring> Subjects(IMAPIFolder* AFolder, ULONG AFlags = 0) {
  TRef<IMAPITable> table;
  EXPECT_EQ(AFolder->GetContentsTable(AFlags, table.put()), S_OK);
  return table ? TableNames(table.get()) : std::vector<std::wstring>{};
}

inline ENTRYLIST ListOf(std::vector<SBinary>& AStorage, std::vector<TBytes>& AIds) {
  AStorage.clear();
  for (TBytes& id : AIds) AStorage.push_back(SBinary{static_cast<ULONG>(id.size()), id.data()});
  return ENTRYLIST{static_cast<ULONG>(AStorage.size()), AStorage.data()};
}

// The GetLastError text of an object after a failing call.
template <class T>
inline std::wstring LastErrorText(T* AObject, HRESULT AResult) {
  TBuffer<MAPIERROR> error;
  if (FAILED(AObject->GetLastError(AResult, MAPI_UNICODE, error.put())) || !error.get() || !error->lpszError) return {};
  return reinterpret_cast<const wchar_t*>(error->lpszError);
}

// A writable Exchange mailbox of the test's own (with the test store options given) and its Inbox,
// opened for changes.
class TInboxTest : public ::testing::Test {
 protected:
  explicit TInboxTest(uint32_t AOptions = 0) : FOptions(AOptions) {}
  void SetUp() override {
    FOpened = OpenStore(FData.Path(), MAPISIM_STORE_EXCHANGE_PRIVATE, MDB_WRITE, FOptions);
    ASSERT_EQ(FOpened.Result, S_OK);
    FStore = FOpened.Store.get();
    FInbox = OpenFolder(FStore, ReceiveFolder(FStore), MAPI_MODIFY);
  }
  const uint32_t FOptions;
  CorvaneTest::TTempDirectory FData;
  TOpened FOpened;
  IMsgStore* FStore = nullptr;
  TRef<IMAPIFolder> FInbox;
};

}  // namespace SimMailbox
