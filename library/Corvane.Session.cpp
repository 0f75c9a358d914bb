/*
 * Runs one MAPI session: startup of COM and MAPI, logon and logoff, the logon flags, the profile
 * name, and access to stores, profiles and objects by entry identifier. TMAPILogonInfo keeps its
 * flags in FFlags, but the profile name lives on the session, and LogOn rewrites FFlags with the
 * flags it really used. While the session is active, the setters that call CheckInactive refuse;
 * GetMsgStores, OpenRawObject and Notify log on first through SetActive(true). FMAPISession is a
 * raw pointer kept alive by the reference in FMAPIObject, and the two are set and cleared
 * together.
 */
#include "Corvane.Session.h"

#include "Corvane.PropUtils.h"
#include "Corvane.PropValues.h"
#include "MAPIMacros.h"
#include "Shared.Util.CodePages.h"

#include <objbase.h>

#include <optional>
#include <utility>

namespace Corvane {

using namespace MAPI;

namespace {

// Each logon flag paired with its MAPI bit; LogonFlagsToMAPI ORs in the bit of every flag that is
// in the set.
constexpr std::pair<TLogonFlag, ULONG> kLogonFlags[] = {
    {ALLOW_OTHERS, MAPI_ALLOW_OTHERS},     {EXPLICIT_PROFILE, MAPI_EXPLICIT_PROFILE},
    {FORCE_DOWNLOAD, MAPI_FORCE_DOWNLOAD}, {LOGON_UI, MAPI_LOGON_UI},
    {NEW_SESSION, MAPI_NEW_SESSION},       {NO_MAIL, MAPI_NO_MAIL},
    {NT_SERVICE, MAPI_NT_SERVICE},         {PASSWORD_UI, MAPI_PASSWORD_UI},
    {S_UI_ALWAYS, MAPI_SERVICE_UI_ALWAYS}, {TIMEOUT_SHORT, MAPI_TIMEOUT_SHORT},
    {USE_DEFAULT, MAPI_USE_DEFAULT},       {BG_SESSION, MAPI_BG_SESSION},
};

}  // namespace

// COM as a single-threaded apartment, then MAPI, on this thread; undone in reverse order.
class TMAPIStartup {
 public:
  explicit TMAPIStartup(TInitFlags AInitFlags);

 private:
  // Members are destroyed in reverse order, so FMAPI is torn down before FCom; optional lets the
  // constructor emplace them one at a time.
  std::optional<TComApartment> FCom;
  std::optional<TMAPIInitialization> FMAPI;
};

TMAPIStartup::TMAPIStartup(TInitFlags AInitFlags) {
  EnsureMAPIEnvironment();
  FCom.emplace(COINIT_APARTMENTTHREADED);
  // Another apartment model on this thread is the caller's; COM is usable as it is.
  if (FCom->Result() != RPC_E_CHANGED_MODE && FAILED(FCom->Result())) throw EMAPIError::CreateSys(FCom->Result());
  // The base flags come from MAPIInitFlags(); the NT service and multithreaded-notification bits
  // are added only when AInitFlags asks for them.
  MAPIINIT_0 init{MAPI_INIT_VERSION, MAPIInitFlags()};
  if (AInitFlags.Contains(NT_SERV)) init.ulFlags |= MAPI_NT_SERVICE;
  if (AInitFlags.Contains(MULTITHREAD_NOTIFICATIONS)) init.ulFlags |= MAPI_MULTITHREAD_NOTIFICATIONS;
  FMAPI.emplace(init);
  // If this raises, both members already emplaced are destroyed as the exception leaves the
  // constructor.
  MAPICheck(FMAPI->Result());
}

// MAPI_UNICODE is set only when LogOn passes a profile name. Example: {NO_MAIL, USE_DEFAULT}
// without a name gives MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_USE_DEFAULT.
ULONG LogonFlagsToMAPI(TLogonFlags AFlags, bool AProfileNamed) {
  ULONG flags = MAPI_EXTENDED | (AProfileNamed ? MAPI_UNICODE : 0);
  for (const auto& [element, flag] : kLogonFlags)
    if (AFlags.Contains(element)) flags |= flag;
  return flags;
}

// ---- TMAPILogonInfo -----------------------------------------------------------------------------

TMAPILogonInfo::TMAPILogonInfo(TMAPISession* ASession, TLogonFlags AFlags) : FSession(ASession), FFlags(AFlags) {}

// The name is held by the session; while it is active, this returns the name read from the live
// profile.
std::wstring TMAPILogonInfo::GetProfileName() const { return FSession->GetProfileName(); }

void TMAPILogonInfo::SetProfileName(const std::wstring& AValue) { FSession->SetProfileName(AValue); }

// Turning a flag on removes every flag listed in AConflicts, while turning it off removes only
// that flag. Example: SetNTService(true) drops LOGON_UI, PASSWORD_UI and S_UI_ALWAYS.
void TMAPILogonInfo::SetFlag(TLogonFlag AFlag, bool AValue, std::initializer_list<TLogonFlag> AConflicts) {
  FSession->CheckInactive();
  if (!AValue) {
    FFlags.Exclude(AFlag);
    return;
  }
  FFlags.Include(AFlag);
  for (const TLogonFlag conflict : AConflicts) FFlags.Exclude(conflict);
}

void TMAPILogonInfo::SetSharedSession(bool AValue) { SetFlag(ALLOW_OTHERS, AValue); }
void TMAPILogonInfo::SetExplicitProfile(bool AValue) { SetFlag(EXPLICIT_PROFILE, AValue, {USE_DEFAULT}); }
void TMAPILogonInfo::SetForceDownloads(bool AValue) { SetFlag(FORCE_DOWNLOAD, AValue); }
void TMAPILogonInfo::SetShowLogonUI(bool AValue) { SetFlag(LOGON_UI, AValue, {NT_SERVICE}); }
void TMAPILogonInfo::SetNewSession(bool AValue) { SetFlag(NEW_SESSION, AValue); }
void TMAPILogonInfo::SetNoMail(bool AValue) { SetFlag(NO_MAIL, AValue); }
void TMAPILogonInfo::SetNTService(bool AValue) { SetFlag(NT_SERVICE, AValue, {LOGON_UI, PASSWORD_UI, S_UI_ALWAYS}); }
void TMAPILogonInfo::SetShowPasswordUI(bool AValue) { SetFlag(PASSWORD_UI, AValue, {NT_SERVICE}); }
void TMAPILogonInfo::SetShowServiceUI(bool AValue) { SetFlag(S_UI_ALWAYS, AValue, {NT_SERVICE}); }
void TMAPILogonInfo::SetShortTimeOut(bool AValue) { SetFlag(TIMEOUT_SHORT, AValue); }

// Afterwards exactly one of USE_DEFAULT and LOGON_UI is set; unlike SetFlag, false does not just
// clear a flag but turns LOGON_UI on.
void TMAPILogonInfo::SetDefaultProfile(bool AValue) {
  FSession->CheckInactive();
  FFlags.Exclude(LOGON_UI);
  FFlags.Exclude(USE_DEFAULT);
  FFlags.Include(AValue ? USE_DEFAULT : LOGON_UI);
}

// ---- TMAPISession: life -------------------------------------------------------------------------

TMAPISession::TMAPISession(TInitFlags AInitFlags, bool AInitMAPI)
    : FInitFlags(AInitFlags), FLogOnInfo(std::make_unique<TMAPILogonInfo>(this, TLogonFlags{NO_MAIL, USE_DEFAULT})) {
  // Without AInitMAPI no startup is owned, and COM and MAPI must already be ready on this thread.
  if (AInitMAPI) FStartup = std::make_unique<TMAPIStartup>(FInitFlags);
}

// A proxy wraps a session it did not open: it shares a reference to it, and FIsProxy keeps LogOff
// and the destructor from ending it.
TMAPISession::TMAPISession(IMAPISession* ASession)
    : FIsProxy(true), FLogOnInfo(std::make_unique<TMAPILogonInfo>(this, TLogonFlags{NO_MAIL, USE_DEFAULT})) {
  FMAPIObject = TComPtr<IUnknown>::Share(ASession);
  FMAPISession = ASession;
}

// Objects that use the session are freed first, then the session is logged off, then its reference
// is dropped; FStartup is reset last, so MAPI and COM are shut down only after that.
TMAPISession::~TMAPISession() {
  try {
    FreeSessionObjects();
    if (GetActive() && !FIsProxy) LogOff({});
  } catch (...) {
    // Freeing a session never fails because of MAPI.
  }
  FLogOnInfo.reset();
  FMAPIObject.reset();
  FMAPISession = nullptr;
  FStartup.reset();
  OnBeforeLogon = nullptr;
  OnBeforeLogoff = nullptr;
  OnAfterLogon = nullptr;
  OnAfterLogoff = nullptr;
}

void TMAPISession::FreeSessionObjects() {
  FMsgStores.reset();
  FProfiles.clear();
}

bool TMAPISession::IsServiceMode() const { return FInitFlags.Contains(NT_SERV) || IsServiceProcess(); }

// The message names the live profile, and it falls back to the stored name if reading the live
// profile fails.
void TMAPISession::CheckInactive() {
  if (!GetActive()) return;
  std::wstring name = FProfileName;
  try {
    name = GetProfileName();
  } catch (const EMAPIError&) {
  }
  throw EMAPIError(L"MAPI Session \"" + name + L"\" already exists.");
}

// ---- Logon --------------------------------------------------------------------------------------

void TMAPISession::LogOn(TLogonFlags AFlags) {
  CheckInactive();
  // The argument wins when it is non-empty, then the stored flags, then {NO_MAIL, USE_DEFAULT}; a
  // stored name forces EXPLICIT_PROFILE, and service mode forces NT_SERVICE and strips every UI
  // flag.
  TLogonFlags flags = AFlags.IsEmpty() ? FLogOnInfo->FFlags : AFlags;
  if (flags.IsEmpty()) flags = {NO_MAIL, USE_DEFAULT};
  if (!FProfileName.empty()) {
    flags.Exclude(USE_DEFAULT);
    flags.Include(EXPLICIT_PROFILE);
  }
  if (IsServiceMode()) {
    flags.Include(NT_SERVICE);
    for (const TLogonFlag ui : {LOGON_UI, PASSWORD_UI, S_UI_ALWAYS}) flags.Exclude(ui);
  }
  FLogOnInfo->FFlags = flags;
  const ULONG mapiFlags = LogonFlagsToMAPI(flags, !FProfileName.empty());
  if (OnBeforeLogon) OnBeforeLogon(*this);

  FMAPIObject.reset();
  // A local copy supplies the mutable buffer MAPILogonEx takes. The UTF-16 text is passed as
  // LPSTR, which is matched by the MAPI_UNICODE set whenever the name is non-empty.
  std::wstring profileName = FProfileName;
  TComPtr<IMAPISession> session;
  hr = MAPILogonEx(static_cast<ULONG_PTR>(FHWND),
                   profileName.empty() ? nullptr : reinterpret_cast<LPSTR>(profileName.data()), nullptr, mapiFlags,
                   session.put());
  if (hr != S_OK) {
    // A session that came with a warning is not kept.
    if (session) session->Logoff(static_cast<ULONG_PTR>(FHWND), 0, 0);
    RaiseLastResult();
  }
  // The reference returned by MAPILogonEx moves into FMAPIObject, which then keeps the raw
  // FMAPISession alive.
  FMAPISession = session.get();
  FMAPIObject = TComPtr<IUnknown>::Attach(session.detach());
  if ((mapiFlags & MAPI_NT_SERVICE) || IsServiceMode()) FAllowsDialogs = false;
  if (OnAfterLogon) OnAfterLogon(*this);
}

void TMAPISession::LogOff(TLogOffFlags AFlags) {
  // Does nothing when not logged on or when wrapping someone else's session.
  if (FMAPISession == nullptr || FIsProxy) return;
  FreeSessionObjects();
  ULONG flags = 0;
  // MAPI_LOGOFF_SHARED is passed only when the detected Outlook version is below 2007.
  if (AFlags.Contains(LOGOFF_SHARED) && GetOutlookVersion() < 2007) flags |= MAPI_LOGOFF_SHARED;
  if (AFlags.Contains(LOGOFF_UI) && FAllowsDialogs) flags |= MAPI_LOGOFF_UI;
  if (OnBeforeLogoff) OnBeforeLogoff(*this);
  hr = Session()->Logoff(static_cast<ULONG_PTR>(FHWND), flags, 0);
  // If Logoff fails, this raises before FMAPISession is cleared, so the session still counts as
  // active.
  MAPICheck(Session(), hr);
  FMAPISession = nullptr;
  FMAPIObject.reset();
  if (OnAfterLogoff) OnAfterLogoff(*this);
}

void TMAPISession::SetActive(bool AValue) {
  if (AValue == GetActive()) return;
  if (AValue)
    LogOn({});
  else
    LogOff({});
}

// While inactive this returns the stored name; otherwise it reads PR_PROFILE_NAME_W from the
// profile instance section.
std::wstring TMAPISession::GetProfileName() {
  if (!GetActive()) return FProfileName;
  TComPtr<IProfSect> section;
  hr = Session()->OpenProfileSection(reinterpret_cast<LPMAPIUID>(const_cast<GUID*>(&MUID_PROFILE_INSTANCE)), nullptr, 0,
                                     section.put());
  MAPICheck(Session(), hr);
  return ReadPropString(section.get(), PR_PROFILE_NAME_W);
}

void TMAPISession::SetProfileName(const std::wstring& AValue) {
  CheckInactive();
  // A blank name is stored as empty and leaves the flags alone; a real name switches the logon to
  // that explicit profile.
  FProfileName = TrimBlanks(AValue);
  if (FProfileName.empty()) return;
  FLogOnInfo->FFlags.Exclude(LOGON_UI);
  FLogOnInfo->FFlags.Exclude(USE_DEFAULT);
  FLogOnInfo->FFlags.Include(EXPLICIT_PROFILE);
}

TComPtr<IMAPISession> TMAPISession::GetMAPIObject() const { return TComPtr<IMAPISession>::Share(FMAPISession); }

// ---- Settings -----------------------------------------------------------------------------------

void TMAPISession::SetDialogsHandle(uint64_t AValue) {
  FHWND = AValue;
  // A store collection that already exists gets the new value at once; one built later gets it in
  // GetMsgStores.
  if (FMsgStores) FMsgStores->SetDialogsHandle(AValue);
}

void TMAPISession::SetOnline(bool AValue) {
  FOnline = AValue;
  if (FMsgStores) FMsgStores->SetOnline(AValue);
}

void TMAPISession::SetAllowDialogs(bool AValue) {
  // Service mode always forces dialogs off, whatever the caller asks.
  FAllowsDialogs = AValue && !IsServiceMode();
  if (FMsgStores) FMsgStores->SetAllowDialogs(FAllowsDialogs);
}

// ---- Owned objects ------------------------------------------------------------------------------

TMAPIStores& TMAPISession::GetMsgStores() {
  // Built on first use, which logs on first if the session is not active.
  if (!FMsgStores) {
    SetActive(true);
    auto stores = std::make_unique<TMAPIStores>(Session());
    stores->SetDialogsHandle(FHWND);
    stores->SetOnline(FOnline);
    stores->SetAllowDialogs(FAllowsDialogs);
    stores->SetIMISession(this);
    stores->SetOwner(this);
    FMsgStores = std::move(stores);
  }
  return *FMsgStores;
}

TMAPIStore* TMAPISession::GetDefaultStore() { return GetMsgStores().GetDefaultStore(); }

TMAPIStore& TMAPISession::GetStore(const TBytes& AEntryID) { return GetMsgStores().StoreFromEntryID(AEntryID); }

std::wstring TMAPISession::GetMAPIVersion() {
  // The empty string marks "not fetched yet", so an empty result is fetched again on every call.
  if (FMAPIVersion.empty()) FMAPIVersion = MAPIVersion();
  return FMAPIVersion;
}

int TMAPISession::GetOutlookVersion() {
  // Zero marks "not fetched yet", as with the MAPI version.
  if (FOutlookVersion == 0) FOutlookVersion = OutlookVersion();
  return FOutlookVersion;
}

const std::vector<TMAPIProfileName>& TMAPISession::GetProfiles() {
  FProfiles.clear();
  // Sets up COM and MAPI just for this call, so profiles can be listed without a session; they are
  // undone on return.
  const TMAPIStartup initialized(FInitFlags);
  TComPtr<IProfAdmin> admin;
  MAPICheck(MAPIAdminProfiles(0, admin.put()));
  TComPtr<IMAPITable> table;
  MAPICheck(admin.get(), admin->GetProfileTable(0, table.put()));
  TMAPIBuffer<SPropTagArray> columns;
  HRESULT result = BuildPropTagArray({PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE}, columns.put());
  if (SUCCEEDED(result)) result = table->SetColumns(columns.get(), TBL_BATCH);
  MAPICheck(table.get(), result);
  TRowSet rows;
  MAPICheck(table.get(), HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, rows.put()));
  // A null row set gives an empty list, and rows with no display name are skipped; a missing
  // PR_DEFAULT_PROFILE counts as not default.
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    const SPropValue* name = FindRowProp(rows->aRow[i], PR_DISPLAY_NAME_A);
    if (name == nullptr) continue;
    const SPropValue* isDefault = FindRowProp(rows->aRow[i], PR_DEFAULT_PROFILE);
    FProfiles.push_back({Shared::AnsiToWide(name->Value.lpszA, 0), isDefault != nullptr && isDefault->Value.b != 0});
  }
  return FProfiles;
}

// ---- Objects by entry identifier ----------------------------------------------------------------

TComPtr<IUnknown> TMAPISession::OpenRawObject(const TBytes& AEntryID, TMAPIObjType& AObjType, TMAPIObjType AType,
                                              TAccessLevel AAccess) {
  // Unlisted types and an empty entry identifier are refused with E_INVALIDARG before any logon
  // happens.
  switch (AType) {
    case omUndefined:
    case omSTORE:
    case omFOLDER:
    case omABCONT:
    case omMESSAGE:
    case omMAILUSER:
    case omDISTLIST: break;
    default: throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  }
  if (AEntryID.empty()) throw EMAPIError::CreateMAPI(nullptr, E_INVALIDARG);
  SetActive(true);
  ULONG objType = 0;
  TComPtr<IUnknown> object;
  hr = OpenEntryWithRetry(Session(), AEntryID, ObjTypeToInterface(AType),
                          AccessLevelToFlags(AAccess) | (FNoCache ? MAPI_NO_CACHE : 0), objType, object);
  MAPICheck(Session(), hr);
  // A call that reports success but returns no object is raised as MAPI_E_NOT_FOUND.
  if (!object) throw EMAPIError::CreateMAPI(Session(), MAPI_E_NOT_FOUND);
  AObjType = MAPIObjTypeToObjType(objType);
  return object;
}

std::unique_ptr<TMAPIProperty> TMAPISession::OpenObject(const TBytes& AEntryID, TMAPIObjType AType,
                                                        TAccessLevel AAccess) {
  TMAPIObjType objType = omUndefined;
  const TComPtr<IUnknown> object = OpenRawObject(AEntryID, objType, AType, AAccess);
  std::unique_ptr<TMAPIProperty> wrapper;
  // A store gets the store wrapper, opened for writing only with alReadWrite; any other object
  // gets a wrapper chosen by the type MAPI reported.
  if (objType == omSTORE) {
    TComPtr<IMsgStore> store;
    if (FAILED(object.QueryInterface(IID_IMsgStore, store)))
      throw EMAPIError::CreateMAPI(nullptr, MAPI_E_INVALID_OBJECT);
    wrapper = CreateStoreWrapper(store.get(), AAccess == alReadWrite);
  } else {
    wrapper = CreateMAPIWrapper(object.get(), objType);
  }
  wrapper->SetIMISession(this);
  wrapper->SetMAPISession(Session());
  return wrapper;
}

std::unique_ptr<TMAPINotification> TMAPISession::Notify(TMAPIEvents AEvents, const TBytes& AEntryID) {
  SetActive(true);
  return NotifyOnHost(Session(), AEntryID, AEvents);
}

}  // namespace Corvane
