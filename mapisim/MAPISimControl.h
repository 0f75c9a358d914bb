/* The simulator's control API: extra exports of mapisim.dll that tests and tools look up by name
   (GetProcAddress) to choose a data directory, reset the simulator, inject faults, and read the
   call log and the audit. Plain C over <windows.h> types; declares no MAPI name.
   Each function has a pointer type PFN_<name> for use with GetProcAddress. */
#ifndef MAPISIM_CONTROL_H
#define MAPISIM_CONTROL_H

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new MAPI block is filled with this byte (memory checking). */
#define MAPISIM_FRESH_BLOCK_FILL 0xCD
/* The call log keeps the most recent calls, up to this many. */
#define MAPISIM_CALL_LOG_CAPACITY 4096
#define MAPISIM_METHOD_CCH 64
#define MAPISIM_DETAIL_CCH 256

/* What a client left behind. A test ends with every field zero. Set cbSize before the call. */
typedef struct MAPISimAudit {
  uint32_t cbSize;
  uint32_t liveBlocks;        /* MAPI root blocks not freed (a chain counts once) */
  uint32_t liveObjects;       /* simulated objects not released */
  uint32_t adviseConnections; /* Advise without Unadvise */
  uint32_t bookmarks;         /* CreateBookmark without FreeBookmark */
  uint32_t memoryProblems;    /* double frees, foreign or chained pointers freed, bad AllocateMore parents, overruns */
} MAPISimAudit;

/* One entry of the call log. Set cbSize before the call; texts are truncated to fit. */
typedef struct MAPISimCall {
  uint32_t cbSize;
  uint32_t ulFlags;
  HRESULT hr;                         /* the result; S_OK for functions without one */
  wchar_t method[MAPISIM_METHOD_CCH]; /* "MAPIInitialize", "IMAPITable::SortTable" */
  wchar_t detail[MAPISIM_DETAIL_CCH]; /* the arguments that matter, as text */
} MAPISimCall;

/* Chooses the folder that holds the persistent mailbox and profiles. E_INVALIDARG for NULL. */
HRESULT MAPISimSetDataDirectory(const wchar_t* path);
/* Copies the data directory (empty when none was chosen); returns the length it needs with the terminator. */
uint32_t MAPISimGetDataDirectory(wchar_t* buffer, uint32_t cch);

/* Clears the call log and pending faults and restores default modes. Live memory and objects stay:
   freeing them would hide leaks. */
void MAPISimReset(void);

/* E_INVALIDARG when audit is NULL or audit->cbSize is too small. */
HRESULT MAPISimGetAudit(MAPISimAudit* audit);
/* The problems and leaks as text ("clean" when none); returns the length it needs with the terminator. */
uint32_t MAPISimGetAuditReport(wchar_t* buffer, uint32_t cch);
/* Forgets the memory problems seen so far (after a test provoked and checked them). */
void MAPISimClearMemoryProblems(void);

uint32_t MAPISimCallLogCount(void);
/* Entry `index`, 0 being the oldest kept. E_INVALIDARG for a bad index or cbSize. */
HRESULT MAPISimCallLogEntry(uint32_t index, MAPISimCall* entry);
void MAPISimCallLogClear(void);

/* The next call of `method` (a name as the call log shows it) returns `hr` without doing its work.
   Faults queue up; each is taken by one call. */
HRESULT MAPISimInjectFault(const wchar_t* method, HRESULT hr);

/* MAPIInitialize calls not yet matched by MAPIUninitialize. */
uint32_t MAPISimInitCount(void);

typedef HRESULT (*PFN_MAPISimSetDataDirectory)(const wchar_t* path);
typedef uint32_t (*PFN_MAPISimGetDataDirectory)(wchar_t* buffer, uint32_t cch);
typedef void (*PFN_MAPISimReset)(void);
typedef HRESULT (*PFN_MAPISimGetAudit)(MAPISimAudit* audit);
typedef uint32_t (*PFN_MAPISimGetAuditReport)(wchar_t* buffer, uint32_t cch);
typedef void (*PFN_MAPISimClearMemoryProblems)(void);
typedef uint32_t (*PFN_MAPISimCallLogCount)(void);
typedef HRESULT (*PFN_MAPISimCallLogEntry)(uint32_t index, MAPISimCall* entry);
typedef void (*PFN_MAPISimCallLogClear)(void);
typedef HRESULT (*PFN_MAPISimInjectFault)(const wchar_t* method, HRESULT hr);
typedef uint32_t (*PFN_MAPISimInitCount)(void);

#ifdef __cplusplus
}
#endif

#endif /* MAPISIM_CONTROL_H */
