// TMAPISession: MAPI (and COM) start-up on the calling thread, logon to a profile, the objects that
// hang off the logged-on session (the message-store table, the profile list), opening any object
// by entry identifier, and release of everything in a fixed order. TMAPILogonInfo holds the logon
// flags and guards them while the session is logged on.
#pragma once

#include "Corvane.Common.Sets.h"
#include "Corvane.Environment.h"
#include "Corvane.Store.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// The logon flags, by bit position.
enum TLogonFlag : uint8_t {
  ALLOW_OTHERS = 0,
  EXPLICIT_PROFILE = 1,
  FORCE_DOWNLOAD = 2,
  LOGON_UI = 3,
  NEW_SESSION = 4,
  NO_MAIL = 5,
  NT_SERVICE = 6,
  PASSWORD_UI = 7,
  S_UI_ALWAYS = 8,
  TIMEOUT_SHORT = 9,
  USE_DEFAULT = 10,
  BG_SESSION = 11,
};
using TLogonFlags = TSmallSet<TLogonFlag, uint16_t>;

enum TInitFlag : uint8_t { MULTITHREAD_NOTIFICATIONS = 0, NT_SERV = 1, NO_COINIT = 2 };
using TInitFlags = TSmallSet<TInitFlag, uint8_t>;

enum TLogOffFlag : uint8_t { LOGOFF_SHARED = 0, LOGOFF_UI = 1 };
using TLogOffFlags = TSmallSet<TLogOffFlag, uint8_t>;

// The MAPILogonEx flags of a set: MAPI_EXTENDED always, MAPI_UNICODE when a profile name is passed;
// PASSWORD_UI asks for the password dialog (MAPI_PASSWORD_UI).
ULONG LogonFlagsToMAPI(TLogonFlags AFlags, bool AProfileNamed);

// One entry of the machine's profile list.
struct TMAPIProfileName {
  std::wstring Name;
  bool IsDefault = false;
};

class TMAPISession;
class TMAPIStartup;
using TSessionEvent = std::function<void(TMAPISession& Sender)>;

class TMAPILogonInfo {
 public:
  explicit TMAPILogonInfo(TMAPISession* ASession, TLogonFlags AFlags);

  TLogonFlags GetFlags() const { return FFlags; }
  // The session's profile name.
  std::wstring GetProfileName() const;
  void SetProfileName(const std::wstring& AValue);

  // Every setter raises the "already exists" error while the session is logged on.
  bool GetSharedSession() const { return FFlags.Contains(ALLOW_OTHERS); }
  void SetSharedSession(bool AValue);
  bool GetExplicitProfile() const { return FFlags.Contains(EXPLICIT_PROFILE); }
  void SetExplicitProfile(bool AValue);
  bool GetForceDownloads() const { return FFlags.Contains(FORCE_DOWNLOAD); }
  void SetForceDownloads(bool AValue);
  bool GetShowLogonUI() const { return FFlags.Contains(LOGON_UI); }
  void SetShowLogonUI(bool AValue);
  bool GetNewSession() const { return FFlags.Contains(NEW_SESSION); }
  void SetNewSession(bool AValue);
  bool GetNoMail() const { return FFlags.Contains(NO_MAIL); }
  void SetNoMail(bool AValue);
  bool GetNTService() const { return FFlags.Contains(NT_SERVICE); }
  void SetNTService(bool AValue);
  bool GetShowPasswordUI() const { return FFlags.Contains(PASSWORD_UI); }
  void SetShowPasswordUI(bool AValue);
  bool GetShowServiceUI() const { return FFlags.Contains(S_UI_ALWAYS); }
  void SetShowServiceUI(bool AValue);
  bool GetShortTimeOut() const { return FFlags.Contains(TIMEOUT_SHORT); }
  void SetShortTimeOut(bool AValue);
  bool GetDefaultProfile() const { return FFlags.Contains(USE_DEFAULT); }
  void SetDefaultProfile(bool AValue);

 private:
  friend class TMAPISession;
  // Adds or removes AFlag after the guard; a set to true then drops the elements in AConflicts.
  void SetFlag(TLogonFlag AFlag, bool AValue, std::initializer_list<TLogonFlag> AConflicts = {});

  TMAPISession* FSession;
  TLogonFlags FFlags;
};

class TMAPISession : public TMAPIBase {
 public:
  // The ordinary session; AInitMAPI initialises COM and MAPI at once.
  TMAPISession(TInitFlags AInitFlags, bool AInitMAPI);
  // A session somebody else logged on: never logged off or uninitialised by this object.
  explicit TMAPISession(MAPI::IMAPISession* ASession);
  // Releases every store and folder before the logoff and MAPIUninitialize; never raises.
  ~TMAPISession() override;

  void LogOn(TLogonFlags AFlags);
  void LogOff(TLogOffFlags AFlags);
  bool GetActive() const { return FMAPISession != nullptr; }
  void SetActive(bool AValue);
  TMAPILogonInfo& GetLogOnInfo() { return *FLogOnInfo; }
  // Logged on: the name read from the live session, so also the default profile's real name.
  std::wstring GetProfileName();
  void SetProfileName(const std::wstring& AValue);
  TComPtr<MAPI::IMAPISession> GetMAPIObject() const;

  uint64_t GetDialogsHandle() const { return FHWND; }
  void SetDialogsHandle(uint64_t AValue);
  bool GetOnline() const { return FOnline; }
  void SetOnline(bool AValue);
  bool GetAllowDialogs() const { return FAllowsDialogs; }
  // Always false in service mode.
  void SetAllowDialogs(bool AValue);
  bool GetNoCache() const { return FNoCache; }
  void SetNoCache(bool AValue) { FNoCache = AValue; }

  // Logs on when needed; the session owns the table and every store it opened.
  TMAPIStores& GetMsgStores();
  TMAPIStore* GetDefaultStore();
  TMAPIStore& GetStore(const TBytes& AEntryID);

  std::wstring GetMAPIVersion();
  std::wstring GetMAPIDLLPath() const { return MAPIDLLPath(); }
  int GetOutlookVersion();
  TOutlookEdition GetOutlookEdition() const { return OutlookEdition(); }
  std::wstring GetOutlookName() const { return OutlookName(); }
  bool GetIsOutlookInstalled() const { return IsOutlookInstalled(); }
  bool GetIsOutlook64() const { return IsOutlook64(); }
  bool GetIsOutlookRunning() const { return IsOutlookRunning(); }
  std::wstring GetOutlookPath() const { return OutlookPath(); }

  // The profiles of the machine, read afresh; the session keeps the list.
  const std::vector<TMAPIProfileName>& GetProfiles();

  // Any object by entry identifier, with the retry rule; AObjType receives its type.
  TComPtr<IUnknown> OpenRawObject(const TBytes& AEntryID, TMAPIObjType& AObjType, TMAPIObjType AType,
                                  TAccessLevel AAccess);
  // The same object wrapped (a store as a store wrapper, writable for alReadWrite); the caller owns it.
  std::unique_ptr<TMAPIProperty> OpenObject(const TBytes& AEntryID, TMAPIObjType AType, TAccessLevel AAccess);
  // Notifications for AEntryID (empty: session events), registered at once; logs on when needed.
  // The caller owns the object.
  std::unique_ptr<TMAPINotification> Notify(TMAPIEvents AEvents, const TBytes& AEntryID);

  TSessionEvent OnBeforeLogon, OnBeforeLogoff, OnAfterLogon, OnAfterLogoff;

 private:
  friend class TMAPILogonInfo;
  MAPI::IMAPISession* Session() const { return FMAPISession; }
  // Raises "MAPI Session "<name>" already exists." while logged on.
  void CheckInactive();
  bool IsServiceMode() const;
  void FreeSessionObjects();

  bool FIsProxy = false;
  std::unique_ptr<TMAPIStartup> FStartup;  // set when this session initialised COM and MAPI
  TInitFlags FInitFlags;
  std::wstring FProfileName;
  std::vector<TMAPIProfileName> FProfiles;
  std::unique_ptr<TMAPILogonInfo> FLogOnInfo;
  uint64_t FHWND = 0;
  bool FOnline = true;
  bool FAllowsDialogs = true;
  bool FNoCache = true;
  std::unique_ptr<TMAPIStores> FMsgStores;
  int FOutlookVersion = 0;
  std::wstring FMAPIVersion;
};

}  // namespace Corvane
