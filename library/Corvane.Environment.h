// Whether Extended MAPI can be used on this machine, and if not, why; the facts about the
// installed Outlook; the flags MAPI initialisation adds for this process.
#pragma once

#include "Corvane.Common.Errors.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace Corvane {

// Processor width of a process, a file or an installation.
enum TMAPIBitness : uint8_t { mbUnknown = 0, mb32 = 1, mb64 = 2 };

// "unknown", "32-bit" or "64-bit".
std::wstring MAPIBitnessText(TMAPIBitness ABitness);

enum TMAPIEnvStatus : uint8_t {
  mesOk = 0,
  mesNoMapi = 1,
  mesBitnessMismatch = 2,
  mesProviderMissing = 3,
  mesLoadFailed = 4
};

// The verdict on the MAPI environment and the facts behind it.
struct TMAPIEnvironment {
  TMAPIEnvStatus Status = mesOk;
  TMAPIBitness ProcessBitness = mbUnknown;
  TMAPIBitness OSBitness = mbUnknown;
  std::wstring MailClient;   // default mail client under HKLM, empty if none
  std::wstring MapiDllPath;  // its registered MAPI library, expanded; empty if none or not a path
  TMAPIBitness MapiDllBitness = mbUnknown;
  TMAPIBitness OutlookBitness = mbUnknown;  // from Office's registry keys
  uint32_t LoadError = 0;                   // the loader's last load error
  std::wstring Text;                        // the message for the user
  std::wstring Details;                     // one line with all the facts
};

// Gathers the facts and lets the loader make its attempt. AReset first forgets a failed attempt.
// Never raises; the verdict is in Status.
TMAPIEnvironment DetectMAPIEnvironment(bool AReset = false);

// Raises EMAPIEnvironmentError unless MAPI can be used. Once a check has passed, does nothing.
void EnsureMAPIEnvironment();

// MAPI cannot be used here; the message is the environment's Text.
class EMAPIEnvironmentError : public EMAPIError {
 public:
  explicit EMAPIEnvironmentError(const TMAPIEnvironment& AEnvironment);

  const TMAPIEnvironment& GetEnvironment() const { return FEnvironment; }
  std::wstring ClassName() const override { return L"EMAPIEnvironmentError"; }

 private:
  TMAPIEnvironment FEnvironment;
};

// ---- Process kind -------------------------------------------------------------------------------

// pkDetect: a service is a process whose token is a member of the SERVICE group (S-1-5-6).
enum TProcessKind : uint8_t { pkDetect = 0, pkApplication = 1, pkService = 2 };

// The process-wide setting; pkDetect until a host changes it.
TProcessKind GetProcessKind();
void SetProcessKind(TProcessKind AKind);
// Whether this process counts as a service under the current setting.
bool IsServiceProcess();
// The flags MAPI initialisation adds to MAPIINIT_0.ulFlags: MAPI_NO_COINIT, and MAPI_NT_SERVICE
// in a service.
ULONG MAPIInitFlags();

// ---- Outlook installation -----------------------------------------------------------------------

enum TOutlookEdition : uint8_t {
  oeNone = 0,
  oeUnknown = 1,
  oe97 = 2,
  oe98 = 3,
  oe2000 = 4,
  oe2002 = 5,
  oe2003 = 6,
  oe2007 = 7,
  oe2010 = 8,
  oe2013 = 9,
  oe2016 = 10,
  oe2019 = 11,
  oe2021 = 12,
  oe2024 = 13,
  oeMicrosoft365 = 14
};

// "not installed", "unknown", "Outlook 97", ..., "Outlook for Microsoft 365".
std::wstring OutlookEditionName(TOutlookEdition AEdition);

struct TOutlookRelease {
  TOutlookEdition Edition = oeNone;
  int Year = 0;
};

// The edition and year of an OUTLOOK.EXE with this file version. AProductReleaseIds is the
// Click-to-Run ProductReleaseIds text; it matters for major version 16 only.
TOutlookRelease OutlookReleaseOf(WORD AMajor, WORD AMinor, WORD ARelease, const std::wstring& AProductReleaseIds);

// Each fact is computed afresh on every call.
std::wstring OutlookPath();  // empty when not found
bool IsOutlookInstalled();
bool IsOutlook64();
bool IsOutlookRunning();
TOutlookEdition OutlookEdition();
int OutlookVersion();  // the year of the edition, 0 when not found
std::wstring OutlookName();
std::wstring MAPIDLLPath();  // the loaded MAPI library, empty when none is loaded
std::wstring MAPIVersion();  // its file version "major.minor.release.build", empty without one

// ---- Building blocks ----------------------------------------------------------------------------

// The machine width in a Portable Executable file's header; mbUnknown for anything unreadable.
TMAPIBitness FileBitness(const std::wstring& APath);
// Outlook's width as Office records it in the registry (64-bit view first, then 32-bit).
TMAPIBitness RegistryOutlookBitness();
// The program path of a registered command line: quoted, or up to ".exe"; variables expanded.
std::wstring CommandLineToPath(const std::wstring& ACommandLine);

}  // namespace Corvane
