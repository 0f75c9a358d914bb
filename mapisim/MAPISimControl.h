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
  uint32_t clientReferences;  /* references the simulator still holds on the client's objects (advise sinks) */
  uint32_t protocolProblems;  /* requests that break a rule the MS-OX documents set for the client (see below) */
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
/* Copies the data directory (empty when none was chosen: %LOCALAPPDATA%\MAPISim is used); returns the length it needs
 * with the terminator. */
uint32_t MAPISimGetDataDirectory(wchar_t* buffer, uint32_t cch);

/* Clears the call log, pending one-shot faults (not the process faults of MAPISIM_FAULTS), the protocol
   problems and the last function error, restores default modes and forgets the simulated stores of
   MAPISimCreatePropObject. Live memory and objects stay: freeing them would hide leaks. */
void MAPISimReset(void);

/* E_INVALIDARG when audit is NULL or audit->cbSize is too small. */
HRESULT MAPISimGetAudit(MAPISimAudit* audit);
/* The problems and leaks as text ("clean" when none); returns the length it needs with the terminator. */
uint32_t MAPISimGetAuditReport(wchar_t* buffer, uint32_t cch);
/* Forgets the memory problems seen so far (after a test provoked and checked them). */
void MAPISimClearMemoryProblems(void);
/* The protocol problems since the last MAPISimReset, one line each: the method that received the
   request, the document and section of the rule it breaks, and what was wrong, e.g.
   "IExchangeModifyTable::GetTable: MS-OXCPERM 2.2.1.1: ACLTABLE_FREEBUSY on a folder that is not the Calendar".
   Empty when none. The simulator still answers such a request as a server would; mapisim/README.md
   lists the checks. Returns the length it needs with the terminator. */
uint32_t MAPISimGetProtocolReport(wchar_t* buffer, uint32_t cch);

uint32_t MAPISimCallLogCount(void);
/* Entry `index`, 0 being the oldest kept. E_INVALIDARG for a bad index or cbSize. */
HRESULT MAPISimCallLogEntry(uint32_t index, MAPISimCall* entry);
void MAPISimCallLogClear(void);

/* The next call of `method` (a name as the call log shows it) returns `hr` without doing its work;
   "METHOD#N" fails the Nth call from now instead (E_INVALIDARG for an N that is not 1 or more).
   Faults queue up; each is taken by one call. "DataFile::Replace" fails the next replacement of a data
   file after its new content was written aside: the old file stays as it was. "Mailbox::Write" fails
   the next write of a change to a mailbox file: the change is refused and the file stays as it was. */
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

/* ---- Provider events ----
   Events a provider raises on its own (MAPISimRaiseEvent), delivered as the provider would: to the
   sink itself, on the raising thread (a sink wrapped by HrThisThreadAdviseSink passes them on to its
   thread). eventType and what it uses:
     fnevCriticalError (0x1)         scode; errorText and component (a MAPIERROR; errorText NULL sends
                                     none); bytes/cb: the entry id of the object at fault (may be empty)
     fnevExtended (0x80000000)       extendedEvent; bytes/cb: the event's parameters
     fnevStatusObjectModified (0x200)  bytes/cb: the status object's entry id; props/cProps: its
                                     changed values (an SPropValue array)
   These three reach every session connection made without an entry id whose mask has the event.
     fnevSearchComplete (0x80)       bytes/cb: a search folder's entry id; reaches the store
                                     connections (IMsgStore::Advise, or IMAPISession::Advise with an
                                     id of that store) that cover the folder.
   Texts are wide (MAPI_UNICODE) unless the ANSI-only mode is on: then 8-bit in the ANSI code page. */
typedef struct MAPISimEvent {
  uint32_t eventType;
  HRESULT scode;
  const wchar_t* errorText;
  const wchar_t* component;
  uint32_t extendedEvent;
  const uint8_t* bytes;
  uint32_t cb;
  const void* props;
  uint32_t cProps;
} MAPISimEvent;
/* Raises the event; *reached (optional) receives how many connections it reached. E_INVALIDARG for
   NULL or another event type; MAPI_E_INVALID_ENTRYID when a search folder's id names no store's folder. */
HRESULT MAPISimRaiseEvent(const MAPISimEvent* event, uint32_t* reached);

/* ---- Profiles and their stores ----
   Profiles live in the data directory (profiles.dat) with the store files they open. Every data
   directory holds the same simulated organisation, "/o=Corvane/ou=Exchange Administrative Group
   (FYDIBOHF23SPDLT)", with its mailbox server MBX1 (home database
   ".../cn=Configuration/cn=Servers/cn=MBX1/cn=Microsoft Private MDB") and these mailbox users:
     Robin Hale     rhale       robin.hale@corvane.example     the user of every Exchange profile
     Kim Ortega     kortega     kim.ortega@corvane.example     the delegate store of Exchange profiles
     Sam Whitfield  swhitfield  sam.whitfield@corvane.example  reachable as another user's mailbox only
   Legacy DNs: "/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=<alias>".
   Files: mailbox-<alias>.mbx per mailbox, public-folders.mbx, personal-<number>.pst per personal-folders
   store (number 100 and up, never reused while its file exists).
   Profile kinds and their stores, in store-table order:
     "exchange-online"  Robin Hale's mailbox (the default store), Public Folders, Kim Ortega's mailbox
     "exchange-cached"  the same, Robin Hale's mailbox cached: PR_PROFILE_CONFIG_FLAGS 0x180 and an
                        offline store path (the mailbox's file) in the Exchange profile section
     "exchange-cached-legacy"  the same as exchange-cached, with a provider from before MDB_ONLINE:
                        OpenMsgStore with MDB_ONLINE answers MAPI_E_UNKNOWN_FLAGS (0x80040106), so clients
                        open the mailbox from its offline cache (PR_STORE_OFFLINE true)
     "demo"             the same as exchange-online; a new mailbox file gets a few demo messages and Inbox
                        permissions: Default none, Anonymous none, Kim Ortega Author (0x41B)
     "pst-only"         one personal-folders store; its entry id carries the file path in UTF-16
     "pst-ansi"         the same with the path in the ANSI code page
     "empty"            no store
   A store's file is made with its profile (or on first use, for another user's mailbox opened
   through a session); a profile's file that goes missing later fails the logon (or OpenMsgStore,
   delivery) with MAPI_E_NOT_FOUND and a text naming it, and is never re-created in its place. The
   admin tool's seed-demo makes "MAPISim Demo" (kind demo) the default profile, or makes the missing
   store files of an existing one again. */

/* Creates a profile of a kind above (the default profile when makeDefault) and its store files
   (files that exist are kept). MAPI_E_NO_ACCESS (0x80040105) when a profile of that name exists,
   MAPI_E_INVALID_PARAMETER (0x80070057) for a bad name or an unknown kind. */
HRESULT MAPISimCreateProfile(const wchar_t* name, const wchar_t* kind, BOOL makeDefault);
/* Deletes a profile (its store files stay). MAPI_E_NOT_FOUND (0x8004010F) for an unknown one. */
HRESULT MAPISimDeleteProfile(const wchar_t* name);
/* Copies the full path of store `index` (store-table order) of a profile; returns the length it needs
   with the terminator, 0 when the profile or the store does not exist. */
uint32_t MAPISimGetStoreFile(const wchar_t* profile, uint32_t index, wchar_t* buffer, uint32_t cch);
/* The last failure of a MAPI function that has no object whose GetLastError could explain it
   (MAPIInitialize, MAPILogonEx, MAPIAdminProfiles): its HRESULT in *hr (S_OK when none since
   MAPISimReset) and its text, e.g. "MAPILogonEx: The profile "X" does not exist.". Returns the length
   the text needs with the terminator. With MAPISIM_TRACE set, every such failure is also appended to
   that file (mapisim/README.md, "Environment variables"). */
uint32_t MAPISimGetLastFunctionError(HRESULT* hr, wchar_t* buffer, uint32_t cch);

/* ---- Mailbox stores ----
   Every store keeps its folders and messages in its file in the data directory (a checksummed
   record file, replaced atomically under the directory's lock; a damaged file fails the open with
   MAPI_E_CORRUPT_DATA and a text naming the file, and is kept as it is). Standard folders by kind:
   Exchange private mailbox and personal folders: the root folder ("Root Container", opened by
     IMsgStore::OpenEntry without an id) holds the IPM subtree ("Top of Information Store"; "Top of
     Personal Folders") and the search root "Finder" (PR_FINDER_ENTRYID). The IPM subtree holds Inbox,
     Outbox, Sent Items, Deleted Items, Calendar, Contacts, Drafts, Journal, Notes, Tasks, Junk E-mail
     and Sync Issues (with Conflicts, Local Failures, Server Failures). The root folder and the Inbox
     both carry PR_IPM_{APPOINTMENT,CONTACT,JOURNAL,NOTE,TASK,DRAFTS}_ENTRYID and the five-element
     PR_ADDITIONAL_REN_ENTRYIDS (Conflicts, Sync Issues, Local Failures, Server Failures, Junk E-mail).
     GetReceiveFolder answers the Inbox.
   Exchange private mailbox only, fixtures for clients:
     "Inbox\Read Only"  a folder the user may only read: PR_ACCESS without MAPI_ACCESS_MODIFY;
                        opening it (or a message in it) with MAPI_MODIFY fails with E_ACCESSDENIED,
                        with MAPI_BEST_ACCESS it opens read-only.
     "Inbox\Projects\2026\Reports"  a path three levels below the Inbox.
   Delegate store: Inbox, "Calendar" and "Calendar (Inbox)" in the IPM subtree. The root folder's
     PR_IPM_APPOINTMENT_ENTRYID names "Calendar", the Inbox's names "Calendar (Inbox)", so a client's
     lookup order shows in which folder it opens.
   Public store: "IPM_SUBTREE" (PR_IPM_PUBLIC_FOLDERS_ENTRYID, PR_IPM_SUBTREE_ENTRYID) holding
     "All Company", "NON_IPM_SUBTREE" (PR_NON_IPM_SUBTREE_ENTRYID) holding "Free/Busy Data" (0x66250102)
     and "SCHEDULE+ FREE BUSY" (PR_SPLUS_FREE_BUSY_ENTRYID). No receive folder: GetReceiveFolder
     answers MAPI_E_NO_SUPPORT.
   IMsgStore::Advise: fnevObjectCreated, fnevObjectDeleted, fnevObjectModified (lpPropTagArray: the
   stored properties that were added, changed or removed), fnevObjectMoved and fnevObjectCopied
   (CopyMessages and CopyFolder in one store; lpOldID/lpOldParentID name the source) for folders and
   messages, and fnevNewMail when a sent message (MSGFLAG_UNSENT clear) appears in the receive folder
   (its class 8-bit in the ANSI code page, without MAPI_UNICODE, in the ANSI-only mode); an entry id
   narrows the connection to that object and what it holds. Delivered on the thread that made the
   change; while a connection is open the data directory is watched, and another process's change
   is delivered on the watching thread within moments (a sink wrapped by HrThisThreadAdviseSink
   passes it on to its thread, which only has to pump messages). Copies to another store show as
   created. IMAPISession::Advise with a store's or an object's id registers with that store; without
   an id it takes fnevCriticalError, fnevExtended and fnevStatusObjectModified (MAPISimRaiseEvent).
   Stores opened without MDB_WRITE refuse every write; OpenEntry with MAPI_MODIFY answers
   E_ACCESSDENIED. A cached Exchange mailbox reports PR_STORE_OFFLINE true unless opened with
   MDB_ONLINE. Entry ids of folders and messages: 4 zero flag bytes, the store's object UID, the kind
   (1 folder, 2 message) and the object's number (each 4 bytes little-endian).
   Method names for the call log and MAPISimInjectFault: "IMsgStore::OpenEntry", "IMsgStore::GetReceiveFolder",
   "IMAPIContainer::GetContentsTable", "IMAPIContainer::GetHierarchyTable", "IMAPIContainer::OpenEntry" (a
   folder's), "IMAPIFolder::CreateMessage", "IMAPIFolder::CopyMessages", "IMAPIFolder::CreateFolder", ...,
   "IExchangeManageStore::CreateStoreEntryID", "IExchangeManageStoreEx::CreateStoreEntryID2"; the IMAPIProp
   methods of every object as "IMAPIProp::<method>". */

/* MAPISimTestOpenStore kinds and options. */
#define MAPISIM_STORE_EXCHANGE_PRIVATE 0u
#define MAPISIM_STORE_EXCHANGE_DELEGATE 1u
#define MAPISIM_STORE_EXCHANGE_PUBLIC 2u
#define MAPISIM_STORE_PERSONAL_FOLDERS 3u
#define MAPISIM_TESTSTORE_CACHED 0x00000001u       /* the profile caches the mailbox */
#define MAPISIM_TESTSTORE_DEMO 0x00000002u         /* a new mailbox gets the demo messages in its Inbox */
#define MAPISIM_TESTSTORE_NO_MANAGE_EX 0x00000004u /* QueryInterface refuses IExchangeManageStoreEx */

/* Internal test hook of the store layer, for tests that run before stores are reached through a
   logon: makes the store file "store-<number>.mbx" in `dataDirectory` unless it exists (standard
   folders of `kind`), then opens it as IMAPISession::OpenMsgStore does with `flags` (MDB_WRITE,
   MDB_ONLINE, ...). The store's display name is "Mailbox - Test User" ("Public Folders"), its owner
   "Test User". *store is an IMsgStore the caller releases. On failure `error` (optional, cchError
   characters) gets the text saying what failed. E_INVALIDARG for NULL arguments or an unknown kind. */
HRESULT MAPISimTestOpenStore(const wchar_t* dataDirectory, uint32_t kind, uint32_t number, uint32_t options,
                             uint32_t flags, IUnknown** store, wchar_t* error, uint32_t cchError);

/* ---- Mail delivery ----
   A message from `senderName` <`senderAddress`> (either may be NULL) with `subject` arrives in the
   Inbox of the profile's default store, unread and of normal importance, as the server delivers it:
   the Inbox's enabled server-side rules run on it in sequence order (ST_ONLY_WHEN_OOF rules only
   while PR_OOF_STATE is on; ST_EXIT_LEVEL ends the run). Carried out: OP_TAG, OP_MARK_AS_READ,
   OP_DELETE, OP_MOVE and OP_COPY to a folder of the same store; OP_FORWARD, OP_DELEGATE, OP_REPLY,
   OP_BOUNCE and, while Out of Office is on, OP_OOF_REPLY send mail as the server does, to the
   organisation's users through their own Inbox rules (README: "Mail that rules send"). Other actions
   are left.
   The admin tool's "deliver" and "inbox" commands do the same from a command line.
   MAPI_E_NOT_FOUND (0x8004010F) for an unknown profile, one without a mailbox with an Inbox, or one
   whose mailbox file is missing. */
HRESULT MAPISimDeliverMessage(const wchar_t* profile, const wchar_t* subject, const wchar_t* senderName,
                              const wchar_t* senderAddress);

/* The user's rights on a folder of the profile's default store, as an administrator sets them: readOnly
   non-zero makes it a folder the user may only read (as "Inbox\Read Only"; opening it with MAPI_MODIFY
   fails with E_ACCESSDENIED), zero gives back full rights. `folderPath` names the folder from the store's
   root folder, parts separated by "\" and matched ignoring case ("Top of Information Store\Inbox"); an
   empty path is the root folder. MAPI_E_NOT_FOUND (0x8004010F) for an unknown profile, one without a
   mailbox, or a path that names no folder; E_INVALIDARG for NULL. */
HRESULT MAPISimSetFolderReadOnly(const wchar_t* profile, const wchar_t* folderPath, BOOL readOnly);

typedef HRESULT (*PFN_MAPISimSetFolderReadOnly)(const wchar_t* profile, const wchar_t* folderPath, BOOL readOnly);
typedef HRESULT (*PFN_MAPISimDeliverMessage)(const wchar_t* profile, const wchar_t* subject, const wchar_t* senderName,
                                             const wchar_t* senderAddress);
typedef HRESULT (*PFN_MAPISimSetDataDirectory)(const wchar_t* path);
typedef uint32_t (*PFN_MAPISimGetDataDirectory)(wchar_t* buffer, uint32_t cch);
typedef void (*PFN_MAPISimReset)(void);
typedef HRESULT (*PFN_MAPISimGetAudit)(MAPISimAudit* audit);
typedef uint32_t (*PFN_MAPISimGetAuditReport)(wchar_t* buffer, uint32_t cch);
typedef void (*PFN_MAPISimClearMemoryProblems)(void);
typedef uint32_t (*PFN_MAPISimGetProtocolReport)(wchar_t* buffer, uint32_t cch);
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
typedef HRESULT (*PFN_MAPISimRaiseEvent)(const MAPISimEvent* event, uint32_t* reached);
typedef HRESULT (*PFN_MAPISimTestOpenStore)(const wchar_t* dataDirectory, uint32_t kind, uint32_t number,
                                            uint32_t options, uint32_t flags, IUnknown** store, wchar_t* error,
                                            uint32_t cchError);

typedef HRESULT (*PFN_MAPISimCreateProfile)(const wchar_t* name, const wchar_t* kind, BOOL makeDefault);
typedef HRESULT (*PFN_MAPISimDeleteProfile)(const wchar_t* name);
typedef uint32_t (*PFN_MAPISimGetStoreFile)(const wchar_t* profile, uint32_t index, wchar_t* buffer, uint32_t cch);
typedef uint32_t (*PFN_MAPISimGetLastFunctionError)(HRESULT* hr, wchar_t* buffer, uint32_t cch);
#ifdef __cplusplus
}
#endif

#endif /* MAPISIM_CONTROL_H */
