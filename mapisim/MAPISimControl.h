/* The simulator's control API: extra exports of mapisim.dll that tests and tools look up by name
   (GetProcAddress) to choose a data directory, reset the simulator, switch provider modes, inject
   faults, create standalone property objects, and read the call log and the audit.
   Plain C over <windows.h> types; declares no MAPI name.
   Each function has a pointer type PFN_<name> for use with GetProcAddress. */
#ifndef MAPISIM_CONTROL_H
#define MAPISIM_CONTROL_H

#include <windows.h>
#include <unknwn.h>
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
/* Copies the data directory (empty when none was chosen: %LOCALAPPDATA%\MAPISim is used); returns the length it needs with the terminator. */
uint32_t MAPISimGetDataDirectory(wchar_t* buffer, uint32_t cch);

/* Clears the call log and pending faults, restores default modes and forgets the simulated stores of
   MAPISimCreatePropObject. Live memory and objects stay: freeing them would hide leaks. */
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
   Faults queue up; each is taken by one call. "DataFile::Replace" fails the next replacement of a data
   file after its new content was written aside: the old file stays as it was. */
HRESULT MAPISimInjectFault(const wchar_t* method, HRESULT hr);

/* MAPIInitialize calls not yet matched by MAPIUninitialize. */
uint32_t MAPISimInitCount(void);

/* Provider modes, by name (case-insensitive); MAPISimReset restores every default (0). They apply
   to every simulated store and object, including objects already handed out.
   "AnsiOnly"          non-zero: an ANSI-only provider. MAPI_UNICODE in a call's flags answers
                       MAPI_E_BAD_CHARWIDTH; GetProps answers a PT_UNICODE tag with PT_ERROR and
                       MAPI_E_BAD_CHARWIDTH; SetProps refuses a PT_UNICODE value as a problem.
   "EightBitStore"     non-zero: stores keep text as 8-bit bytes in the system code page (GetACP), as a
                       non-Unicode store does. PR_STORE_SUPPORT_MASK lacks STORE_UNICODE_OK; PT_UNICODE
                       writes are stored converted to the code page; PT_UNICODE reads decode the stored
                       bytes with it. Text stored while the mode is on stays 8-bit after it is switched off.
   "GetPropsSizeLimit" bytes; 0 = no limit. GetProps answers a string or binary value larger than
                       this (strings: bytes of the requested width, without the terminator) with
                       PT_ERROR and E_OUTOFMEMORY (0x8007000E); OpenProperty still reads it.
   "RowsPerQueryCap"   rows; 0 = no cap. IMAPITable::QueryRows returns at most this many rows per call
                       (real providers return fewer rows than asked for; readers must loop).
   "ApproximateRowCount" a step; 0 = exact. IMAPITable::GetRowCount answers MAPI_W_APPROX_COUNT with
                       the count rounded to the nearest multiple of the step (halves up), never 0 for
                       a table with rows; QueryPosition answers the current row rounded down to a
                       multiple of the step as numerator and the approximate count as denominator
                       (its lpulRow stays exact).
   E_INVALIDARG for NULL, MAPI_E_NOT_FOUND (0x8004010F) for an unknown name. */
HRESULT MAPISimSetMode(const wchar_t* name, uint32_t value);

/* MAPISimCreatePropObject flags. */
#define MAPISIM_PROP_READONLY 0x00000001u /* opened read-only: every write is refused */

/* A new, unsaved property object (IMAPIProp; QueryInterface answers IID_IUnknown and IID_IMAPIProp)
   in simulated store number `store`, created on first use. All objects of one store share its
   named-property map; different stores have independent maps. MAPISimReset forgets the stores: a
   store number used after it starts with an empty map (objects still alive keep their own store).
   E_INVALIDARG for a NULL `object`, MAPI_E_UNKNOWN_FLAGS (0x80040106) for an unknown flag.
   The caller releases the object. */
HRESULT MAPISimCreatePropObject(uint32_t store, uint32_t flags, IUnknown** object);

/* ---- Tables ----
   A table is a set of rows kept by the simulator; each view of it is an IMAPITable (QueryInterface
   answers IID_IUnknown and IID_IMAPITable) with its own columns, restriction, sort order, cursor,
   bookmarks and advise connections. Changes made here ("another writer") notify every view.
   Rows are passed as MAPISimRow, which has the layout of the MAPI SRow (64-bit: a 4-byte pad,
   cValues, then `props` pointing to cValues SPropValue of 24 bytes: ulPropTag at 0, Value at 8),
   so that the rows of an SRowSet can be passed as they are. Values are copied. Each row gets a row
   id (1, 2, ... per table, in the order rows are added, never reused) and a PR_INSTANCE_KEY: 8 bytes,
   the table id then the row id, each 4 bytes little-endian. A PR_INSTANCE_KEY given in a row is
   ignored. A table lives while one of its views does; after that its id names nothing
   (MAPI_E_NOT_FOUND). Bad values (a type that is not a value type, missing pointers) are refused
   with MAPI_E_INVALID_PARAMETER and change nothing; missing result pointers with E_INVALIDARG.
   MAPISimReset leaves tables alone. */
typedef struct MAPISimRow {
  uint32_t reserved;
  uint32_t cValues;
  const void* props; /* const SPropValue* */
} MAPISimRow;

/* A new table with cRows rows (in that natural order) and a first view on it, returned in *table
   (the caller releases it). `columns` (cColumns property tags) is the views' initial column set;
   NULL: PR_INSTANCE_KEY, then every tag the rows carry in the order they first appear. */
HRESULT MAPISimCreateTable(const MAPISimRow* rows, uint32_t cRows, const uint32_t* columns, uint32_t cColumns,
                           uint32_t* tableId, IUnknown** table);
/* Another view of the same rows (another client's table), with the initial column set, natural
   order, no restriction and the cursor at the beginning. */
HRESULT MAPISimOpenTableView(uint32_t tableId, IUnknown** table);
/* Adds a row before row `beforeRowId` in natural order (0: at the end); its id in *rowId (optional).
   MAPI_E_NOT_FOUND for an unknown table or beforeRowId. */
HRESULT MAPISimTableAddRow(uint32_t tableId, uint32_t beforeRowId, const MAPISimRow* row, uint32_t* rowId);
/* Sets the given values on the row (other properties stay); a value of type PT_NULL removes the
   property with its id. MAPI_E_NOT_FOUND for an unknown table or row. */
HRESULT MAPISimTableModifyRow(uint32_t tableId, uint32_t rowId, const MAPISimRow* values);
HRESULT MAPISimTableDeleteRow(uint32_t tableId, uint32_t rowId);
/* Sends every view's sinks a table notification without a row: TABLE_CHANGED, TABLE_RELOAD or
   TABLE_ERROR (with hResult = `hr`). MAPI_E_INVALID_PARAMETER for another event. */
HRESULT MAPISimTableNotify(uint32_t tableId, uint32_t tableEvent, HRESULT hr);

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
typedef HRESULT (*PFN_MAPISimSetMode)(const wchar_t* name, uint32_t value);
typedef HRESULT (*PFN_MAPISimCreatePropObject)(uint32_t store, uint32_t flags, IUnknown** object);
typedef HRESULT (*PFN_MAPISimCreateTable)(const MAPISimRow* rows, uint32_t cRows, const uint32_t* columns,
                                          uint32_t cColumns, uint32_t* tableId, IUnknown** table);
typedef HRESULT (*PFN_MAPISimOpenTableView)(uint32_t tableId, IUnknown** table);
typedef HRESULT (*PFN_MAPISimTableAddRow)(uint32_t tableId, uint32_t beforeRowId, const MAPISimRow* row,
                                          uint32_t* rowId);
typedef HRESULT (*PFN_MAPISimTableModifyRow)(uint32_t tableId, uint32_t rowId, const MAPISimRow* values);
typedef HRESULT (*PFN_MAPISimTableDeleteRow)(uint32_t tableId, uint32_t rowId);
typedef HRESULT (*PFN_MAPISimTableNotify)(uint32_t tableId, uint32_t tableEvent, HRESULT hr);

#ifdef __cplusplus
}
#endif

#endif /* MAPISIM_CONTROL_H */
