// The Exchange side of the MAPI surface, which the toolchain's MAPI headers do not declare:
// property types, the IExchangeModifyTable row lists, rule actions, the store management
// interfaces, and the ACL, rule and Out of Office properties and flags.
// Written from the Exchange MAPI reference (edkmdb.h), MS-OXCDATA, MS-OXORULE and MS-OXCPERM.
// Include through SimMAPI.h.
#pragma once

#include <cstddef>

// ---- Property types (MS-OXCDATA 2.11.1) ----
#define PT_SVREID ((ULONG)0x00FB)        // PtypServerId: a server entry id, carried like PT_BINARY
#define PT_SRESTRICTION ((ULONG)0x00FD)  // PtypRestriction: Value.x points to an SRestriction
#define PT_ACTIONS ((ULONG)0x00FE)       // PtypRuleAction: Value.x points to an ACTIONS

// ---- Row lists for IExchangeModifyTable::ModifyTable ----
#define ROW_ADD ((ULONG)0x00000001)
#define ROW_MODIFY ((ULONG)0x00000002)
#define ROW_REMOVE ((ULONG)0x00000004)
#define ROW_EMPTY (ROW_ADD | ROW_REMOVE)

#define ROWLIST_REPLACE ((ULONG)0x00000001)  // ModifyTable: the list replaces every row

typedef struct _ROWENTRY {
  ULONG ulRowFlags;
  ULONG cValues;
  LPSPropValue rgPropVals;
} ROWENTRY, *LPROWENTRY;

typedef struct _ROWLIST {
  ULONG cEntries;
  ROWENTRY aEntries[MAPI_DIM];
} ROWLIST, *LPROWLIST;

#define CbNewROWLIST(_centries) (offsetof(ROWLIST, aEntries) + (_centries) * sizeof(ROWENTRY))

// ---- Rule actions (MS-OXORULE 2.2.5) ----
#define EDK_RULES_VERSION 1

typedef enum {
  OP_MOVE = 1,
  OP_COPY,
  OP_REPLY,
  OP_OOF_REPLY,
  OP_DEFER_ACTION,
  OP_BOUNCE,
  OP_FORWARD,
  OP_DELEGATE,
  OP_TAG,
  OP_DELETE,
  OP_MARK_AS_READ
} ACTTYPE;

// ulActionFlavor of OP_FORWARD
#define FWD_PRESERVE_SENDER ((ULONG)0x00000001)
#define FWD_DO_NOT_MUNGE_MSG ((ULONG)0x00000002)
#define FWD_AS_ATTACHMENT ((ULONG)0x00000004)
#define FWD_AS_SMS_ALERT ((ULONG)0x00000008)
// ulActionFlavor of OP_REPLY and OP_OOF_REPLY
#define DO_NOT_SEND_TO_ORIGINATOR ((ULONG)0x00000001)
#define STOCK_REPLY_TEMPLATE ((ULONG)0x00000002)

typedef struct _action {
  ACTTYPE acttype;
  ULONG ulActionFlavor;
  LPSRestriction lpRes;            // unused, NULL
  LPSPropTagArray lpPropTagArray;  // unused, NULL
  ULONG ulFlags;
  ULONG dwAlignPad;
  union {
    struct {
      ULONG cbStoreEntryId;
      LPENTRYID lpStoreEntryId;
      ULONG cbFldEntryId;
      LPENTRYID lpFldEntryId;
    } actMoveCopy;
    struct {
      ULONG cbEntryId;
      LPENTRYID lpEntryId;
      GUID guidReplyTemplate;
    } actReply;
    struct {
      ULONG cbData;
      BYTE* pbData;
    } actDeferAction;
    SCODE scBounceCode;
    LPADRLIST lpadrlist;  // OP_FORWARD, OP_DELEGATE
    SPropValue propTag;   // OP_TAG
  };
} ACTION, *LPACTION;

typedef struct _actions {
  ULONG ulVersion;  // EDK_RULES_VERSION
  UINT cActions;
  LPACTION lpAction;
} ACTIONS, *LPACTIONS;

// ---- Rule state (MS-OXORULE 2.2.1.3.1.3) ----
#define ST_DISABLED ((ULONG)0x00000000)
#define ST_ENABLED ((ULONG)0x00000001)
#define ST_ERROR ((ULONG)0x00000002)
#define ST_ONLY_WHEN_OOF ((ULONG)0x00000004)
#define ST_KEEP_OOF_HIST ((ULONG)0x00000008)
#define ST_EXIT_LEVEL ((ULONG)0x00000010)
#define ST_SKIP_IF_SCL_IS_SAFE ((ULONG)0x00000020)
#define ST_RULE_PARSE_ERROR ((ULONG)0x00000040)
#define ST_CLEAR_OOF_HIST ((ULONG)0x80000000)

// ---- Folder permissions (MS-OXCPERM 2.2.7) ----
#define frightsReadAny ((ULONG)0x00000001)
#define frightsCreate ((ULONG)0x00000002)
#define frightsEditOwned ((ULONG)0x00000008)
#define frightsDeleteOwned ((ULONG)0x00000010)
#define frightsEditAny ((ULONG)0x00000020)
#define frightsDeleteAny ((ULONG)0x00000040)
#define frightsCreateSubfolder ((ULONG)0x00000080)
#define frightsOwner ((ULONG)0x00000100)
#define frightsContact ((ULONG)0x00000200)
#define frightsVisible ((ULONG)0x00000400)
#define frightsFreeBusySimple ((ULONG)0x00000800)
#define frightsFreeBusyDetailed ((ULONG)0x00001000)
#define rightsNone ((ULONG)0x00000000)

// GetTable/ModifyTable flag of the ACL table: include the free/busy rights.
#define ACLTABLE_FREEBUSY ((ULONG)0x00000002)

// ---- Properties ----
#define PR_ACL_TABLE PROP_TAG(PT_OBJECT, 0x3FE0)
#define PR_RULES_TABLE PROP_TAG(PT_OBJECT, 0x3FE1)

#define PR_MEMBER_ENTRYID PROP_TAG(PT_BINARY, 0x0FFF)
#define PR_MEMBER_ID PROP_TAG(PT_I8, 0x6671)
#define PR_MEMBER_NAME_A PROP_TAG(PT_STRING8, 0x6672)
#define PR_MEMBER_NAME_W PROP_TAG(PT_UNICODE, 0x6672)
#define PR_MEMBER_RIGHTS PROP_TAG(PT_LONG, 0x6673)

#define PR_RULE_ID PROP_TAG(PT_I8, 0x6674)
// A deferred error message's properties (MS-OXORULE 2.2.7).
#define PR_DAM_ORIGINAL_ENTRYID PROP_TAG(PT_BINARY, 0x6646)
#define PR_RULE_ERROR PROP_TAG(PT_LONG, 0x6648)
#define PR_RULE_ACTION_TYPE PROP_TAG(PT_LONG, 0x6649)
#define PR_RULE_ACTION_NUMBER PROP_TAG(PT_LONG, 0x6650)
#define PR_RULE_FOLDER_ENTRYID PROP_TAG(PT_BINARY, 0x6651)
#define PR_RULE_IDS PROP_TAG(PT_BINARY, 0x6675)
#define PR_RULE_SEQUENCE PROP_TAG(PT_LONG, 0x6676)
#define PR_RULE_STATE PROP_TAG(PT_LONG, 0x6677)
#define PR_RULE_USER_FLAGS PROP_TAG(PT_LONG, 0x6678)
#define PR_RULE_CONDITION PROP_TAG(PT_SRESTRICTION, 0x6679)
#define PR_RULE_ACTIONS PROP_TAG(PT_ACTIONS, 0x6680)
#define PR_RULE_PROVIDER_A PROP_TAG(PT_STRING8, 0x6681)
#define PR_RULE_PROVIDER_W PROP_TAG(PT_UNICODE, 0x6681)
#define PR_RULE_NAME_A PROP_TAG(PT_STRING8, 0x6682)
#define PR_RULE_NAME_W PROP_TAG(PT_UNICODE, 0x6682)
#define PR_RULE_LEVEL PROP_TAG(PT_LONG, 0x6683)
#define PR_RULE_PROVIDER_DATA PROP_TAG(PT_BINARY, 0x6684)

#define PR_OOF_STATE PROP_TAG(PT_BOOLEAN, 0x661D)

// SMTP addresses of a recipient and of a message's senders (MS-OXOABK 2.2.3.21, MS-OXOMSG 2.2.1.49/55).
#define PR_SMTP_ADDRESS_W PROP_TAG(PT_UNICODE, 0x39FE)
#define PR_SENDER_SMTP_ADDRESS_W PROP_TAG(PT_UNICODE, 0x5D01)
#define PR_SENT_REPRESENTING_SMTP_ADDRESS_W PROP_TAG(PT_UNICODE, 0x5D02)

// A message's follow-up flag (MS-OXOFLAG 2.2.1.1-2.2.1.3, MS-OXPROPS PidTagToDoItemFlags).
#define PR_FLAG_STATUS PROP_TAG(PT_LONG, 0x1090)
#define PR_FLAG_COMPLETE_TIME PROP_TAG(PT_SYSTIME, 0x1091)
#define PR_FOLLOWUP_ICON PROP_TAG(PT_LONG, 0x1095)
#define PR_TODO_ITEM_FLAGS PROP_TAG(PT_LONG, 0x0E2B)

// Marks of mail that rules sent: a delegated copy (MS-OXORULE 2.2.5.1.2.4) and the automatic
// responses a message asks to be spared (MS-OXOMSG 2.2.1.77; 0x10 Out of Office, 0x20 other replies).
#define PR_DELEGATED_BY_RULE PROP_TAG(PT_BOOLEAN, 0x3FE3)
#define PR_AUTO_RESPONSE_SUPPRESS PROP_TAG(PT_LONG, 0x3FDF)

// ---- Interfaces ----
// IID_IExchangeModifyTable {2D734CB0-53FD-101B-B19D-08002B3056E3}
inline constexpr IID IID_IExchangeModifyTable = {
    0x2D734CB0, 0x53FD, 0x101B, {0xB1, 0x9D, 0x08, 0x00, 0x2B, 0x30, 0x56, 0xE3}};
// IID_IExchangeManageStore {559D10B0-A772-11CD-9BC8-00AA002FC45A}
inline constexpr IID IID_IExchangeManageStore = {
    0x559D10B0, 0xA772, 0x11CD, {0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};

// The ACL and rules tables of an Exchange folder, opened with IMAPIProp::OpenProperty.
struct IExchangeModifyTable : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyTable(ULONG ulFlags, LPROWLIST lpMods) = 0;
};
typedef IExchangeModifyTable* LPEXCHANGEMODIFYTABLE;

// Reached from an Exchange IMsgStore through QueryInterface.
struct IExchangeManageStore : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateStoreEntryID(LPSTR lpszMsgStoreDN, LPSTR lpszMailboxDN, ULONG ulFlags,
                                                       ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE EntryIDFromSourceKey(ULONG cFolderKeySize, BYTE* lpFolderSourceKey,
                                                         ULONG cMessageKeySize, BYTE* lpMessageSourceKey,
                                                         ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRights(ULONG cbUserEntryID, LPENTRYID lpUserEntryID, ULONG cbEntryID,
                                              LPENTRYID lpEntryID, ULONG* lpulRights) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMailboxTable(LPSTR lpszServerName, LPMAPITABLE* lppTable, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPublicFolderTable(LPSTR lpszServerName, LPMAPITABLE* lppTable,
                                                         ULONG ulFlags) = 0;
};
typedef IExchangeManageStore* LPEXCHANGEMANAGESTORE;

// Adds a store entry id built from a property array (mailbox DN, server DN, SMTP address...).
struct IExchangeManageStoreEx : public IExchangeManageStore {
  virtual HRESULT STDMETHODCALLTYPE CreateStoreEntryID2(ULONG cValues, LPSPropValue lpPropArray, ULONG ulFlags,
                                                        ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
};
typedef IExchangeManageStoreEx* LPEXCHANGEMANAGESTOREEX;

// ---- Layouts that cross the boundary (64-bit) ----
#ifdef _WIN64
static_assert(sizeof(ROWENTRY) == 16 && offsetof(ROWENTRY, cValues) == 4 && offsetof(ROWENTRY, rgPropVals) == 8);
static_assert(offsetof(ROWLIST, aEntries) == 8);
static_assert(sizeof(ACTIONS) == 16 && offsetof(ACTIONS, cActions) == 4 && offsetof(ACTIONS, lpAction) == 8);
static_assert(sizeof(ACTTYPE) == 4);
static_assert(sizeof(ACTION) == 64);
static_assert(offsetof(ACTION, ulActionFlavor) == 4 && offsetof(ACTION, lpRes) == 8 &&
              offsetof(ACTION, lpPropTagArray) == 16 && offsetof(ACTION, ulFlags) == 24 &&
              offsetof(ACTION, actMoveCopy) == 32);
static_assert(offsetof(ACTION, actMoveCopy.lpStoreEntryId) == 40 && offsetof(ACTION, actMoveCopy.cbFldEntryId) == 48 &&
              offsetof(ACTION, actMoveCopy.lpFldEntryId) == 56);
static_assert(offsetof(ACTION, actReply.guidReplyTemplate) == 48 && offsetof(ACTION, propTag) == 32);
#endif
