// The Extended MAPI surface the library uses, declared from the published MAPI and Exchange
// documentation (64-bit layouts), and the run-time binding of the MAPI library.
//
// Everything lives in namespace Corvane::MAPI so that a program may also include the platform
// SDK's MAPI headers. Nothing here includes those headers.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane::MAPI {

// ==== BEGIN MAPI DECLARATIONS ====
// Types, structures, interfaces, IIDs, flags, error codes and property tags, declared from the
// MAPI reference, the Exchange (edkmdb.h) reference and MS-OXCDATA / MS-OXPROPS / MS-OXORULE /
// MS-OXCPERM. Layouts are those of 64-bit Windows; the static_asserts at the end pin them.
//
// Strings: where MAPI declares LPTSTR / LPCTSTR this header says LPSTR / LPCSTR. Such a pointer
// addresses a UTF-16 string whenever MAPI_UNICODE was passed to the call (or is set in the ulFlags
// of the structure that carries it); the caller then reinterprets it as LPWSTR.

namespace detail {
// A property tag: identifier in the high word, type in the low word (MS-OXCDATA 2.9).
constexpr ULONG Tag(ULONG type, ULONG id) { return (id << 16) | type; }
// The {xxxxxxxx-0000-0000-C000-000000000046} family used by most MAPI IIDs.
constexpr GUID OleGuid(unsigned long data1) {
  return GUID{data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}
}  // namespace detail

// ---- Property types (MS-OXCDATA 2.11.1) --------------------------------------------------------
constexpr ULONG PT_UNSPECIFIED = 0x0000;
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_I2 = 0x0002;
constexpr ULONG PT_SHORT = PT_I2;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_I4 = PT_LONG;
constexpr ULONG PT_R4 = 0x0004;
constexpr ULONG PT_FLOAT = PT_R4;
constexpr ULONG PT_DOUBLE = 0x0005;
constexpr ULONG PT_R8 = PT_DOUBLE;
constexpr ULONG PT_CURRENCY = 0x0006;
constexpr ULONG PT_APPTIME = 0x0007;
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
constexpr ULONG PT_LONGLONG = PT_I8;
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
// The library is built with UNICODE, so the "T" string type is the wide one.
constexpr ULONG PT_TSTRING = PT_UNICODE;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_CLSID = 0x0048;
constexpr ULONG PT_SVREID = 0x00FB;
constexpr ULONG PT_SRESTRICTION = 0x00FD;
constexpr ULONG PT_ACTIONS = 0x00FE;
constexpr ULONG PT_BINARY = 0x0102;

constexpr ULONG MV_FLAG = 0x1000;
constexpr ULONG MV_INSTANCE = 0x2000;
constexpr ULONG MVI_FLAG = MV_FLAG | MV_INSTANCE;

constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
constexpr ULONG PT_MV_SHORT = PT_MV_I2;
constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
constexpr ULONG PT_MV_I4 = PT_MV_LONG;
constexpr ULONG PT_MV_R4 = MV_FLAG | PT_R4;
constexpr ULONG PT_MV_FLOAT = PT_MV_R4;
constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
constexpr ULONG PT_MV_R8 = PT_MV_DOUBLE;
constexpr ULONG PT_MV_CURRENCY = MV_FLAG | PT_CURRENCY;
constexpr ULONG PT_MV_APPTIME = MV_FLAG | PT_APPTIME;
constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;
constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
constexpr ULONG PT_MV_TSTRING = PT_MV_UNICODE;
constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
constexpr ULONG PT_MV_I8 = MV_FLAG | PT_I8;
constexpr ULONG PT_MV_LONGLONG = PT_MV_I8;

// ---- Basic structures -------------------------------------------------------------------------
using LPCIID = const IID*;
using BOOKMARK = ULONG_PTR;
using HFRMREG = ULONG;

struct MAPIUID {
  BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// Variable length: ab holds as many bytes as the accompanying count says.
struct ENTRYID {
  BYTE abFlags[4];
  BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

struct SBinary {
  ULONG cb;
  LPBYTE lpb;
};
using LPSBinary = SBinary*;

struct SShortArray {
  ULONG cValues;
  short int* lpi;
};
struct SLongArray {
  ULONG cValues;
  LONG* lpl;
};
struct SRealArray {
  ULONG cValues;
  float* lpflt;
};
struct SDoubleArray {
  ULONG cValues;
  double* lpdbl;
};
struct SCurrencyArray {
  ULONG cValues;
  CURRENCY* lpcur;
};
struct SAppTimeArray {
  ULONG cValues;
  double* lpat;
};
struct SDateTimeArray {
  ULONG cValues;
  FILETIME* lpft;
};
struct SBinaryArray {
  ULONG cValues;
  SBinary* lpbin;
};
using LPSBinaryArray = SBinaryArray*;
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;
struct SLPSTRArray {
  ULONG cValues;
  LPSTR* lppszA;
};
struct SWStringArray {
  ULONG cValues;
  LPWSTR* lppszW;
};
struct SGuidArray {
  ULONG cValues;
  GUID* lpguid;
};
struct SLargeIntegerArray {
  ULONG cValues;
  LARGE_INTEGER* lpli;
};

// The value of a property; the member in use follows PROP_TYPE of the tag.
union _PV {
  short int i;              // PT_I2
  LONG l;                   // PT_LONG
  ULONG ul;                 // PT_LONG, unsigned view
  LPVOID lpv;               // pointer-sized view
  float flt;                // PT_R4
  double dbl;               // PT_DOUBLE
  unsigned short int b;     // PT_BOOLEAN
  CURRENCY cur;             // PT_CURRENCY
  double at;                // PT_APPTIME
  FILETIME ft;              // PT_SYSTIME
  LPSTR lpszA;              // PT_STRING8
  SBinary bin;              // PT_BINARY
  LPWSTR lpszW;             // PT_UNICODE
  LPGUID lpguid;            // PT_CLSID
  LARGE_INTEGER li;         // PT_I8
  SShortArray MVi;          // PT_MV_I2
  SLongArray MVl;           // PT_MV_LONG
  SRealArray MVflt;         // PT_MV_R4
  SDoubleArray MVdbl;       // PT_MV_DOUBLE
  SCurrencyArray MVcur;     // PT_MV_CURRENCY
  SAppTimeArray MVat;       // PT_MV_APPTIME
  SDateTimeArray MVft;      // PT_MV_SYSTIME
  SBinaryArray MVbin;       // PT_MV_BINARY
  SLPSTRArray MVszA;        // PT_MV_STRING8
  SWStringArray MVszW;      // PT_MV_UNICODE
  SGuidArray MVguid;        // PT_MV_CLSID
  SLargeIntegerArray MVli;  // PT_MV_I8
  SCODE err;                // PT_ERROR
  LONG x;                   // PT_NULL, PT_OBJECT: no usable value
};

struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  _PV Value;
};
using LPSPropValue = SPropValue*;

// Variable length: cValues tags follow.
struct SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;

struct SPropProblem {
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
};
using LPSPropProblem = SPropProblem*;

struct SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;

struct SPropAttrArray {
  ULONG cValues;
  ULONG aPropAttr[1];
};
using LPSPropAttrArray = SPropAttrArray*;

struct FlagList {
  ULONG cFlags;
  ULONG ulFlag[1];
};
using LPFlagList = FlagList*;

struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
using LPSRowSet = SRowSet*;

struct SSortOrder {
  ULONG ulPropTag;
  ULONG ulOrder;
};
using LPSSortOrder = SSortOrder*;

struct SSortOrderSet {
  ULONG cSorts;
  ULONG cCategories;
  ULONG cExpanded;
  SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;

// ---- Restrictions -----------------------------------------------------------------------------
struct SRestriction;
using LPSRestriction = SRestriction*;

struct SAndRestriction {
  ULONG cRes;
  LPSRestriction lpRes;
};
struct SOrRestriction {
  ULONG cRes;
  LPSRestriction lpRes;
};
struct SNotRestriction {
  ULONG ulReserved;
  LPSRestriction lpRes;
};
struct SContentRestriction {
  ULONG ulFuzzyLevel;
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
struct SBitMaskRestriction {
  ULONG relBMR;
  ULONG ulPropTag;
  ULONG ulMask;
};
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
struct SComparePropsRestriction {
  ULONG relop;
  ULONG ulPropTag1;
  ULONG ulPropTag2;
};
struct SSizeRestriction {
  ULONG relop;
  ULONG ulPropTag;
  ULONG cb;
};
struct SExistRestriction {
  ULONG ulReserved1;
  ULONG ulPropTag;
  ULONG ulReserved2;
};
struct SSubRestriction {
  ULONG ulSubObject;
  LPSRestriction lpRes;
};
struct SCommentRestriction {
  ULONG cValues;
  LPSRestriction lpRes;
  LPSPropValue lpProp;
};
// Same shape as the comment restriction (RES_ANNOTATION).
struct SAnnotationRestriction {
  ULONG cValues;
  LPSRestriction lpRes;
  LPSPropValue lpProp;
};
// Exchange: at most ulCount matches of lpRes (MS-OXCDATA 2.12.12).
struct SCountRestriction {
  ULONG ulCount;
  LPSRestriction lpRes;
};

struct SRestriction {
  ULONG rt;
  union {
    SComparePropsRestriction resCompareProps;
    SAndRestriction resAnd;
    SOrRestriction resOr;
    SNotRestriction resNot;
    SContentRestriction resContent;
    SPropertyRestriction resProperty;
    SBitMaskRestriction resBitMask;
    SSizeRestriction resSize;
    SExistRestriction resExist;
    SSubRestriction resSub;
    SCommentRestriction resComment;
    SAnnotationRestriction resAnnotation;
    SCountRestriction resCount;
  } res;
};

constexpr ULONG RES_AND = 0x00;
constexpr ULONG RES_OR = 0x01;
constexpr ULONG RES_NOT = 0x02;
constexpr ULONG RES_CONTENT = 0x03;
constexpr ULONG RES_PROPERTY = 0x04;
constexpr ULONG RES_COMPAREPROPS = 0x05;
constexpr ULONG RES_BITMASK = 0x06;
constexpr ULONG RES_SIZE = 0x07;
constexpr ULONG RES_EXIST = 0x08;
constexpr ULONG RES_SUBRESTRICTION = 0x09;
constexpr ULONG RES_COMMENT = 0x0A;
constexpr ULONG RES_COUNT = 0x0B;
constexpr ULONG RES_ANNOTATION = 0x0C;

constexpr ULONG RELOP_LT = 0;
constexpr ULONG RELOP_LE = 1;
constexpr ULONG RELOP_GT = 2;
constexpr ULONG RELOP_GE = 3;
constexpr ULONG RELOP_EQ = 4;
constexpr ULONG RELOP_NE = 5;
constexpr ULONG RELOP_RE = 6;

constexpr ULONG BMR_EQZ = 0;
constexpr ULONG BMR_NEZ = 1;

constexpr ULONG FL_FULLSTRING = 0x00000000;
constexpr ULONG FL_SUBSTRING = 0x00000001;
constexpr ULONG FL_PREFIX = 0x00000002;
constexpr ULONG FL_IGNORECASE = 0x00010000;
constexpr ULONG FL_IGNORENONSPACE = 0x00020000;
constexpr ULONG FL_LOOSE = 0x00040000;

// ---- Address and row lists --------------------------------------------------------------------
struct ADRENTRY {
  ULONG ulReserved1;
  ULONG cValues;
  LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;

struct ADRLIST {
  ULONG cEntries;
  ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;

struct ROWENTRY {
  ULONG ulRowFlags;
  ULONG cValues;
  LPSPropValue rgPropVals;
};
using LPROWENTRY = ROWENTRY*;

struct ROWLIST {
  ULONG cEntries;
  ROWENTRY aEntries[1];
};
using LPROWLIST = ROWLIST*;

// ---- Server-side rule actions (edkmdb.h, MS-OXORULE) -----------------------------------------
enum ACTTYPE {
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
};

struct ACTION {
  struct MoveCopyData {  // OP_MOVE, OP_COPY
    ULONG cbStoreEntryId;
    LPENTRYID lpStoreEntryId;
    ULONG cbFldEntryId;
    LPENTRYID lpFldEntryId;
  };
  struct ReplyData {  // OP_REPLY, OP_OOF_REPLY
    ULONG cbEntryId;
    LPENTRYID lpEntryId;
    GUID guidReplyTemplate;
  };
  struct DeferActionData {  // OP_DEFER_ACTION
    ULONG cbData;
    BYTE* pbData;
  };

  ACTTYPE acttype;
  ULONG ulActionFlavor;
  LPSRestriction lpRes;            // unused, NULL
  LPSPropTagArray lpPropTagArray;  // unused, NULL
  ULONG ulFlags;
  ULONG dwAlignPad;
  union {
    MoveCopyData actMoveCopy;
    ReplyData actReply;
    DeferActionData actDeferAction;
    SCODE scBounceCode;  // OP_BOUNCE
    ADRLIST* lpadrlist;  // OP_FORWARD, OP_DELEGATE
    SPropValue propTag;  // OP_TAG
  };
};
using LPACTION = ACTION*;

struct ACTIONS {
  ULONG ulVersion;  // EDK_RULES_VERSION
  UINT cActions;
  LPACTION lpAction;
};
using LPACTIONS = ACTIONS*;

constexpr ULONG EDK_RULES_VERSION = 1;

// ulActionFlavor of OP_FORWARD / OP_REPLY (MS-OXORULE 2.2.5.1).
constexpr ULONG FWD_PRESERVE_SENDER = 0x00000001;
constexpr ULONG FWD_DO_NOT_MUNGE_MSG = 0x00000002;
constexpr ULONG FWD_AS_ATTACHMENT = 0x00000004;
constexpr ULONG FWD_AS_SMS_ALERT = 0x00000008;
constexpr ULONG DO_NOT_SEND_TO_ORIGINATOR = 0x00000001;
constexpr ULONG STOCK_REPLY_TEMPLATE = 0x00000002;

// PR_RULE_STATE (MS-OXORULE 2.2.1.3.1.3).
constexpr ULONG ST_DISABLED = 0x00000000;
constexpr ULONG ST_ENABLED = 0x00000001;
constexpr ULONG ST_ERROR = 0x00000002;
constexpr ULONG ST_ONLY_WHEN_OOF = 0x00000004;
constexpr ULONG ST_KEEP_OOF_HIST = 0x00000008;
constexpr ULONG ST_EXIT_LEVEL = 0x00000010;
constexpr ULONG ST_SKIP_IF_SCL_IS_SAFE = 0x00000020;
constexpr ULONG ST_RULE_PARSE_ERROR = 0x00000040;

// ---- Errors, names, notifications -------------------------------------------------------------
// lpszError and lpszComponent are wide when MAPI_UNICODE was passed to GetLastError.
struct MAPIERROR {
  ULONG ulVersion;  // MAPI_ERROR_VERSION
  LPSTR lpszError;
  LPSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

struct MAPINAMEID {
  LPGUID lpguid;
  ULONG ulKind;  // MNID_ID or MNID_STRING
  union {
    LONG lID;
    LPWSTR lpwstrName;
  } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

struct ERROR_NOTIFICATION {
  ULONG cbEntryID;
  LPENTRYID lpEntryID;
  SCODE scode;
  ULONG ulFlags;  // MAPI_UNICODE: the strings of lpMAPIError are wide
  LPMAPIERROR lpMAPIError;
};

struct NEWMAIL_NOTIFICATION {
  ULONG cbEntryID;
  LPENTRYID lpEntryID;
  ULONG cbParentID;
  LPENTRYID lpParentID;
  ULONG ulFlags;  // MAPI_UNICODE: lpszMessageClass is wide
  LPSTR lpszMessageClass;
  ULONG ulMessageFlags;
};

struct OBJECT_NOTIFICATION {
  ULONG cbEntryID;
  LPENTRYID lpEntryID;
  ULONG ulObjType;
  ULONG cbParentID;
  LPENTRYID lpParentID;
  ULONG cbOldID;
  LPENTRYID lpOldID;
  ULONG cbOldParentID;
  LPENTRYID lpOldParentID;
  LPSPropTagArray lpPropTagArray;
};

struct TABLE_NOTIFICATION {
  ULONG ulTableEvent;
  HRESULT hResult;
  SPropValue propIndex;
  SPropValue propPrior;
  SRow row;
  ULONG ulPad;
};

struct EXTENDED_NOTIFICATION {
  ULONG ulEvent;
  ULONG cb;
  LPBYTE pbEventParameters;
};

struct STATUS_OBJECT_NOTIFICATION {
  ULONG cbEntryID;
  LPENTRYID lpEntryID;
  ULONG cValues;
  LPSPropValue lpPropVals;
};

struct NOTIFICATION {
  ULONG ulEventType;  // one fnev* value
  ULONG ulAlignPad;
  union {
    ERROR_NOTIFICATION err;
    NEWMAIL_NOTIFICATION newmail;
    OBJECT_NOTIFICATION obj;
    TABLE_NOTIFICATION tab;
    EXTENDED_NOTIFICATION ext;
    STATUS_OBJECT_NOTIFICATION statobj;
  } info;
};
using LPNOTIFICATION = NOTIFICATION*;

struct MAPIINIT_0 {
  ULONG ulVersion;  // MAPI_INIT_VERSION
  ULONG ulFlags;
};
using LPMAPIINIT_0 = MAPIINIT_0*;

// ---- Address book dialog parameters (the library passes NULL) ---------------------------------
using LPFNABSDI = BOOL(STDMETHODCALLTYPE*)(ULONG_PTR ulUIParam, LPVOID lpvmsg);
using LPFNDISMISS = void(STDMETHODCALLTYPE*)(ULONG_PTR ulUIParam, LPVOID lpvContext);
using LPFNBUTTON = SCODE(STDMETHODCALLTYPE*)(ULONG_PTR ulUIParam, LPVOID lpvContext, ULONG cbEntryID,
                                             LPENTRYID lpSelection, ULONG ulFlags);

struct ADRPARM {
  ULONG cbABContEntryID;
  LPENTRYID lpABContEntryID;
  ULONG ulFlags;
  LPVOID lpReserved;
  ULONG ulHelpContext;
  LPSTR lpszHelpFileName;
  LPFNABSDI lpfnABSDI;
  LPFNDISMISS lpfnDismiss;
  LPVOID lpvDismissContext;
  LPSTR lpszCaption;
  LPSTR lpszNewEntryTitle;
  LPSTR lpszDestWellsTitle;
  ULONG cDestFields;
  ULONG nDestFieldFocus;
  LPSTR* lppszDestTitles;
  ULONG* lpulDestComps;
  LPSRestriction lpContRestriction;
  LPSRestriction lpHierRestriction;
};
using LPADRPARM = ADRPARM*;

// ---- Interfaces -------------------------------------------------------------------------------
struct IMAPIProp;
struct IMAPIContainer;
struct IMAPIFolder;
struct IMsgStore;
struct IMessage;
struct IAttach;
struct IMAPITable;
struct IMAPISession;
struct IAddrBook;
struct IABContainer;
struct IMailUser;
struct IDistList;
struct IProfSect;
struct IMAPIStatus;
struct IProfAdmin;
struct IMsgServiceAdmin;
struct IProviderAdmin;
struct IMAPIAdviseSink;
struct IMAPIProgress;
struct IExchangeModifyTable;
struct IExchangeManageStore;
struct IExchangeManageStoreEx;
struct IMAPIFormMgr;
struct IMAPIForm;
struct IMAPIFormInfo;
struct IPersistMessage;
struct IMAPIMessageSite;
struct IMAPIViewAdviseSink;
struct IMAPIViewContext;
struct IMAPIFormContainer;
struct IMAPIFormAdviseSink;

using LPMAPIPROP = IMAPIProp*;
using LPMAPICONTAINER = IMAPIContainer*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMDB = IMsgStore*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMAPITABLE = IMAPITable*;
using LPMAPISESSION = IMAPISession*;
using LPADRBOOK = IAddrBook*;
using LPABCONT = IABContainer*;
using LPMAILUSER = IMailUser*;
using LPDISTLIST = IDistList*;
using LPPROFSECT = IProfSect*;
using LPMAPISTATUS = IMAPIStatus*;
using LPPROFADMIN = IProfAdmin*;
using LPSERVICEADMIN = IMsgServiceAdmin*;
using LPPROVIDERADMIN = IProviderAdmin*;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
using LPMAPIPROGRESS = IMAPIProgress*;
using LPEXCHANGEMODIFYTABLE = IExchangeModifyTable*;
using LPEXCHANGEMANAGESTORE = IExchangeManageStore*;
using LPEXCHANGEMANAGESTOREEX = IExchangeManageStoreEx*;
using LPMAPIFORMMGR = IMAPIFormMgr*;
using LPMAPIFORM = IMAPIForm*;
using LPMAPIFORMINFO = IMAPIFormInfo*;
using LPPERSISTMESSAGE = IPersistMessage*;
using LPMAPIMESSAGESITE = IMAPIMessageSite*;
using LPMAPIVIEWADVISESINK = IMAPIViewAdviseSink*;
using LPMAPIVIEWCONTEXT = IMAPIViewContext*;
using LPMAPIFORMCONTAINER = IMAPIFormContainer*;
using LPMAPIFORMADVISESINK = IMAPIFormAdviseSink*;

// Form structures (mapiform.h).
struct SMessageClassArray {
  ULONG cValues;
  LPCSTR aMessageClass[1];
};
using LPSMESSAGECLASSARRAY = SMessageClassArray*;

struct SMAPIFormInfoArray {
  ULONG cForms;
  LPMAPIFORMINFO aFormInfo[1];
};
using LPSMAPIFORMINFOARRAY = SMAPIFormInfoArray*;

struct SMAPIVerb {
  LONG lVerb;
  LPSTR szVerbname;
  DWORD fuFlags;
  DWORD grfAttribs;
  ULONG ulFlags;
};
using LPMAPIVERB = SMAPIVerb*;

struct SMAPIVerbArray {
  ULONG cMAPIVerb;
  SMAPIVerb aMAPIVerb[1];
};
using LPMAPIVERBARRAY = SMAPIVerbArray*;

// Returned by the CalcFormPropSet methods; the library only passes it on and frees it with
// MAPIFreeBuffer, so its layout is not declared here.
struct SMAPIFormPropArray;
using LPMAPIFORMPROPARRAY = SMAPIFormPropArray*;

struct FORMPRINTSETUP {
  ULONG ulFlags;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  ULONG ulFirstPageNumber;
  ULONG fPrintAttachments;
};
using LPFORMPRINTSETUP = FORMPRINTSETUP*;

struct IMAPIProp : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveChanges(ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                                             LPSPropValue* lppPropArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                                                 LPUNKNOWN* lppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProps(ULONG cValues, LPSPropValue lpPropArray,
                                             LPSPropProblemArray* lppProblems) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps,
                                           ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, LPCIID lpInterface,
                                           LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyProps(LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam,
                                              LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj,
                                              ULONG ulFlags, LPSPropProblemArray* lppProblems) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                                                    ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                                                    LPSPropTagArray* lppPropTags) = 0;
};

struct IMAPIContainer : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSearchCriteria(LPSRestriction lpRestriction, LPENTRYLIST lpContainerList,
                                                      ULONG ulSearchFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSearchCriteria(ULONG ulFlags, LPSRestriction* lppRestriction,
                                                      LPENTRYLIST* lppContainerList, ULONG* lpulSearchState) = 0;
};

struct IMAPIFolder : public IMAPIContainer {
  virtual HRESULT STDMETHODCALLTYPE CreateMessage(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyMessages(LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder,
                                                 ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam,
                                                   LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFolder(ULONG ulFolderType, LPSTR lpszFolderName, LPSTR lpszFolderComment,
                                                 LPCIID lpInterface, ULONG ulFlags, LPMAPIFOLDER* lppFolder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                                               LPVOID lpDestFolder, LPSTR lpszNewFolderName, ULONG_PTR ulUIParam,
                                               LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam,
                                                 LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReadFlags(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                                 ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMessageStatus(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags,
                                                     ULONG* lpulMessageStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMessageStatus(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus,
                                                     ULONG ulNewStatusMask, ULONG* lpulOldStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveContentsSort(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE EmptyFolder(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
};

struct IMsgStore : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                                           LPMAPIADVISESINK lpAdviseSink, ULONG_PTR* lpulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR ulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReceiveFolder(LPSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID,
                                                     LPENTRYID lpEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReceiveFolder(LPSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID,
                                                     LPENTRYID* lppEntryID, LPSTR* lppszExplicitClass) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReceiveFolderTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE StoreLogoff(ULONG* lpulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE AbortSubmit(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutgoingQueue(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLockState(LPMESSAGE lpMessage, ULONG ulLockState) = 0;
  virtual HRESULT STDMETHODCALLTYPE FinishedMsg(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyNewMail(LPNOTIFICATION lpNotification) = 0;
};

struct IMessage : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags,
                                               LPATTACH* lppAttach) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum,
                                                 LPATTACH* lppAttach) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                                 ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) = 0;
  virtual HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReadFlag(ULONG ulFlags) = 0;
};

// IAttach adds nothing to IMAPIProp; its IID is IID_IAttachment.
struct IAttach : public IMAPIProp {};

struct IMAPITable : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                                           ULONG_PTR* lpulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR ulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRowCount(ULONG ulFlags, ULONG* lpulCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) = 0;
  virtual HRESULT STDMETHODCALLTYPE SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Restrict(LPSRestriction lpRestriction, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBookmark(BOOKMARK* lpbkPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeBookmark(BOOKMARK bkPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuerySortOrder(LPSSortOrderSet* lppSortCriteria) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount,
                                              ULONG ulFlags, LPSRowSet* lppRows, ULONG* lpulMoreRows) = 0;
  virtual HRESULT STDMETHODCALLTYPE CollapseRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags,
                                                ULONG* lpulRowCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCollapseState(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey,
                                                     ULONG* lpcbCollapseState, LPBYTE* lppbCollapseState) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCollapseState(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                                                     BOOKMARK* lpbkLocation) = 0;
};

struct IMAPISession : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID,
                                                 LPCIID lpInterface, ULONG ulFlags, LPMDB* lppMDB) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenAddressBook(ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags,
                                                    LPADRBOOK* lppAdrBook) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags,
                                                       LPPROFSECT* lppProfSect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatusTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                                           LPMAPIADVISESINK lpAdviseSink, ULONG_PTR* lpulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR ulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE MessageOptions(ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszAdrType,
                                                   LPMESSAGE lpMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDefaultMessageOpt(LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues,
                                                           LPSPropValue* lppOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAdrTypes(ULONG ulFlags, ULONG* lpcAdrTypes, LPSTR** lpppszAdrTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryIdentity(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultStore(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdminServices(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) = 0;
  // The message token is pointer-sized here: a 64-bit MAPI may hand back a full ULONG_PTR, and an
  // 8-byte slot also holds a 32-bit token (zero it first).
  virtual HRESULT STDMETHODCALLTYPE ShowForm(ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder,
                                             LPCIID lpInterface, ULONG_PTR ulMessageToken, LPMESSAGE lpMessageSent,
                                             ULONG ulFlags, ULONG ulMessageStatus, ULONG ulMessageFlags, ULONG ulAccess,
                                             LPSTR lpszMessageClass) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareForm(LPCIID lpInterface, LPMESSAGE lpMessage,
                                                ULONG_PTR* lpulMessageToken) = 0;
};

struct IAddrBook : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                                           LPMAPIADVISESINK lpAdviseSink, ULONG_PTR* lpulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR ulConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateOneOff(LPSTR lpszName, LPSTR lpszAdrType, LPSTR lpszAddress, ULONG ulFlags,
                                                 ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewEntry(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cbEIDContainer,
                                             LPENTRYID lpEIDContainer, ULONG cbEIDNewEntryTpl,
                                             LPENTRYID lpEIDNewEntryTpl, ULONG* lpcbEIDNewEntry,
                                             LPENTRYID* lppEIDNewEntry) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveName(ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszNewEntryTitle,
                                                LPADRLIST lpAdrList) = 0;
  virtual HRESULT STDMETHODCALLTYPE Address(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) = 0;
  virtual HRESULT STDMETHODCALLTYPE Details(ULONG_PTR* lpulUIParam, LPFNDISMISS lpfnDismiss, LPVOID lpvDismissContext,
                                            ULONG cbEntryID, LPENTRYID lpEntryID, LPFNBUTTON lpfButtonCallback,
                                            LPVOID lpvButtonContext, LPSTR lpszButtonText, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE RecipOptions(ULONG_PTR ulUIParam, ULONG ulFlags, LPADRENTRY lpRecip) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDefaultRecipOpt(LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues,
                                                         LPSPropValue* lppOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPAB(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultDir(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultDir(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSearchPath(ULONG ulFlags, LPSRowSet* lppSearchPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSearchPath(ULONG ulFlags, LPSRowSet lpSearchPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareRecips(ULONG ulFlags, LPSPropTagArray lpPropTagArray,
                                                  LPADRLIST lpRecipList) = 0;
};

struct IABContainer : public IMAPIContainer {
  virtual HRESULT STDMETHODCALLTYPE CreateEntry(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulCreateFlags,
                                                LPMAPIPROP* lppMAPIPropEntry) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyEntries(LPENTRYLIST lpEntries, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                                ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteEntries(LPENTRYLIST lpEntries, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveNames(LPSPropTagArray lpPropTagArray, ULONG ulFlags, LPADRLIST lpAdrList,
                                                 LPFlagList lpFlagList) = 0;
};

struct IMailUser : public IMAPIProp {};

struct IDistList : public IMAPIContainer {
  virtual HRESULT STDMETHODCALLTYPE CreateEntry(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulCreateFlags,
                                                LPMAPIPROP* lppMAPIPropEntry) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyEntries(LPENTRYLIST lpEntries, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                                ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteEntries(LPENTRYLIST lpEntries, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveNames(LPSPropTagArray lpPropTagArray, ULONG ulFlags, LPADRLIST lpAdrList,
                                                 LPFlagList lpFlagList) = 0;
};

struct IProfSect : public IMAPIProp {};

struct IMAPIStatus : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE ValidateState(ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SettingsDialog(ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChangePassword(LPSTR lpOldPass, LPSTR lpNewPass, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushQueues(ULONG_PTR ulUIParam, ULONG cbTargetTransport,
                                                LPENTRYID lpTargetTransport, ULONG ulFlags) = 0;
};

struct IProfAdmin : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProfileTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateProfile(LPSTR lpszProfileName, LPSTR lpszPassword, ULONG_PTR ulUIParam,
                                                  ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteProfile(LPSTR lpszProfileName, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChangeProfilePassword(LPSTR lpszProfileName, LPSTR lpszOldPassword,
                                                          LPSTR lpszNewPassword, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyProfile(LPSTR lpszOldProfileName, LPSTR lpszOldPassword,
                                                LPSTR lpszNewProfileName, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameProfile(LPSTR lpszOldProfileName, LPSTR lpszOldPassword,
                                                  LPSTR lpszNewProfileName, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultProfile(LPSTR lpszProfileName, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdminServices(LPSTR lpszProfileName, LPSTR lpszPassword, ULONG_PTR ulUIParam,
                                                  ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) = 0;
};

struct IMsgServiceAdmin : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMsgServiceTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMsgService(LPSTR lpszService, LPSTR lpszDisplayName, ULONG_PTR ulUIParam,
                                                     ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteMsgService(LPMAPIUID lpUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyMsgService(LPMAPIUID lpUID, LPSTR lpszDisplayName, LPCIID lpInterfaceToCopy,
                                                   LPCIID lpInterfaceDst, LPVOID lpObjectDst, ULONG_PTR ulUIParam,
                                                   ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameMsgService(LPMAPIUID lpUID, ULONG ulFlags, LPSTR lpszDisplayName) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConfigureMsgService(LPMAPIUID lpUID, ULONG_PTR ulUIParam, ULONG ulFlags,
                                                        ULONG cValues, LPSPropValue lpProps) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags,
                                                       LPPROFSECT* lppProfSect) = 0;
  virtual HRESULT STDMETHODCALLTYPE MsgServiceTransportOrder(ULONG cUID, LPMAPIUID lpUIDList, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdminProviders(LPMAPIUID lpUID, ULONG ulFlags,
                                                   LPPROVIDERADMIN* lppProviderAdmin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrimaryIdentity(LPMAPIUID lpUID, ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProviderTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
};

struct IProviderAdmin : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProviderTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateProvider(LPSTR lpszProvider, ULONG cValues, LPSPropValue lpProps,
                                                   ULONG_PTR ulUIParam, ULONG ulFlags, MAPIUID* lpUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteProvider(LPMAPIUID lpUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags,
                                                       LPPROFSECT* lppProfSect) = 0;
};

struct IMAPIAdviseSink : public ::IUnknown {
  virtual ULONG STDMETHODCALLTYPE OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) = 0;
};

struct IMAPIProgress : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Progress(ULONG ulValue, ULONG ulCount, ULONG ulTotal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(ULONG* lpulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMax(ULONG* lpulMax) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMin(ULONG* lpulMin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLimits(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) = 0;
};

// Exchange ACL and rule tables (edkmdb.h): opened with OpenProperty on PR_ACL_TABLE / PR_RULES_TABLE.
struct IExchangeModifyTable : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyTable(ULONG ulFlags, LPROWLIST lpMods) = 0;
};

// The DN strings of these methods are always 8-bit.
struct IExchangeManageStore : public ::IUnknown {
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

struct IExchangeManageStoreEx : public IExchangeManageStore {
  virtual HRESULT STDMETHODCALLTYPE CreateStoreEntryID2(ULONG cValues, LPSPropValue lpPropArray, ULONG ulFlags,
                                                        ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
};

// ---- Forms (mapiform.h) -----------------------------------------------------------------------
struct IMAPIFormMgr : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadForm(ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR lpszMessageClass,
                                             ULONG ulMessageStatus, ULONG ulMessageFlags, LPMAPIFOLDER pFolderFocus,
                                             LPMAPIMESSAGESITE pMessageSite, LPMESSAGE pmsg,
                                             LPMAPIVIEWCONTEXT pViewContext, REFIID riid, LPVOID* ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveMessageClass(LPCSTR szMsgClass, ULONG ulFlags, LPMAPIFOLDER pFolderFocus,
                                                        LPMAPIFORMINFO* ppResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveMultipleMessageClasses(LPSMESSAGECLASSARRAY pMsgClasses, ULONG ulFlags,
                                                                  LPMAPIFOLDER pFolderFocus,
                                                                  LPSMAPIFORMINFOARRAY* pfrminfoarray) = 0;
  virtual HRESULT STDMETHODCALLTYPE CalcFormPropSet(LPSMAPIFORMINFOARRAY pfrminfoarray, ULONG ulFlags,
                                                    LPMAPIFORMPROPARRAY* ppResults) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateForm(ULONG_PTR ulUIParam, ULONG ulFlags, LPMAPIFORMINFO pfrminfoToActivate,
                                               REFIID refiidToAsk, LPVOID* ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectForm(ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR pszTitle, LPMAPIFOLDER pfld,
                                               LPMAPIFORMINFO* ppfrminfoReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectMultipleForms(ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR pszTitle,
                                                        LPMAPIFOLDER pfld, LPSMAPIFORMINFOARRAY pfrminfoarray,
                                                        LPSMAPIFORMINFOARRAY* ppfrminfoarray) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectFormContainer(ULONG_PTR ulUIParam, ULONG ulFlags,
                                                        LPMAPIFORMCONTAINER* lppfcnt) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenFormContainer(HFRMREG hfrmreg, LPUNKNOWN lpunk,
                                                      LPMAPIFORMCONTAINER* lppfcnt) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareForm(ULONG_PTR ulUIParam, ULONG ulFlags, LPMAPIFORMINFO pfrminfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsInConflict(ULONG ulMessageFlags, ULONG ulMessageStatus, LPCSTR szMessageClass,
                                                 LPMAPIFOLDER pFolderFocus) = 0;
};

struct IMAPIForm : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewContext(LPMAPIVIEWCONTEXT pViewContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewContext(LPMAPIVIEWCONTEXT* ppViewContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownForm(ULONG ulSaveOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoVerb(LONG iVerb, LPMAPIVIEWCONTEXT lpViewContext, ULONG_PTR hwndParent,
                                           LPCRECT lprcPosRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(LPMAPIVIEWADVISESINK pAdvise, ULONG_PTR* pdwStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR ulConnection) = 0;
};

struct IMAPIFormInfo : public IMAPIProp {
  virtual HRESULT STDMETHODCALLTYPE CalcFormPropSet(ULONG ulFlags, LPMAPIFORMPROPARRAY* ppFormPropArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE CalcVerbSet(ULONG ulFlags, LPMAPIVERBARRAY* ppMAPIVerbArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeIconFromBinary(ULONG nPropID, HICON* phicon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveForm(LPCSTR szFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenFormContainer(LPMAPIFORMCONTAINER* ppformcontainer) = 0;
};

struct IPersistMessage : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassID(LPCLSID lpClassID) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE InitNew(LPMAPIMESSAGESITE pMessageSite, LPMESSAGE pMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPMAPIMESSAGESITE pMessageSite, LPMESSAGE pMessage, ULONG ulMessageStatus,
                                         ULONG ulMessageFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(LPMESSAGE pMessage, ULONG fSameAsLoad) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPMESSAGE pMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE HandsOffMessage() = 0;
};

// <windows.h> maps GetMessage to GetMessageW/GetMessageA; the slot is the same either way.
struct IMAPIMessageSite : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSession(LPMAPISESSION* ppSession) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStore(LPMDB* ppStore) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFolder(LPMAPIFOLDER* ppFolder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMessage(LPMESSAGE* ppmsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormManager(LPMAPIFORMMGR* ppFormMgr) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewMessage(ULONG fComposeInFolder, LPMAPIFOLDER pFolderFocus,
                                               LPPERSISTMESSAGE pPersistMessage, LPMESSAGE* ppMessage,
                                               LPMAPIMESSAGESITE* ppMessageSite, LPMAPIVIEWCONTEXT* ppViewContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyMessage(LPMAPIFOLDER pFolderDestination) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveMessage(LPMAPIFOLDER pFolderDestination, LPMAPIVIEWCONTEXT pViewContext,
                                                LPCRECT prcPosRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteMessage(LPMAPIVIEWCONTEXT pViewContext, LPCRECT prcPosRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveMessage() = 0;
  virtual HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSiteStatus(ULONG* lpulStatus) = 0;
};

struct IMAPIViewAdviseSink : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnShutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnNewMessage() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPrint(ULONG dwPageNumber, HRESULT hrStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSubmitted() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSaved() = 0;
};

struct IMAPIViewContext : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAdviseSink(LPMAPIFORMADVISESINK pmnvs) = 0;
  virtual HRESULT STDMETHODCALLTYPE ActivateNext(ULONG ulDir, LPCRECT prcPosRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrintSetup(ULONG ulFlags, LPFORMPRINTSETUP* lppFormPrintSetup) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSaveStream(ULONG* pulFlags, ULONG* pulFormat, LPSTREAM* ppstm) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewStatus(ULONG* lpulStatus) = 0;
};

struct IMAPIFormContainer : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  virtual HRESULT STDMETHODCALLTYPE InstallForm(ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR szCfgPathName) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveForm(LPCSTR szMessageClass) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveMessageClass(LPCSTR szMessageClass, ULONG ulFlags,
                                                        LPMAPIFORMINFO* pforminfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResolveMultipleMessageClasses(LPSMESSAGECLASSARRAY pMsgClassArray, ULONG ulFlags,
                                                                  LPSMAPIFORMINFOARRAY* ppfrminfoarray) = 0;
  virtual HRESULT STDMETHODCALLTYPE CalcFormPropSet(ULONG ulFlags, LPMAPIFORMPROPARRAY* ppResults) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplay(ULONG ulFlags, LPSTR* pszDisplayName) = 0;
};

struct IMAPIFormAdviseSink : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnChange(ULONG ulDir) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnActivateNext(LPCSTR lpszMessageClass, ULONG ulMessageStatus, ULONG ulMessageFlags,
                                                   LPPERSISTMESSAGE* ppPersistMessage) = 0;
};

// ---- Allocation and IMessage-on-IStorage ------------------------------------------------------
typedef SCODE(STDMETHODCALLTYPE ALLOCATEBUFFER)(ULONG cbSize, LPVOID* lppBuffer);
typedef SCODE(STDMETHODCALLTYPE ALLOCATEMORE)(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
typedef ULONG(STDMETHODCALLTYPE FREEBUFFER)(LPVOID lpBuffer);
using LPALLOCATEBUFFER = ALLOCATEBUFFER*;
using LPALLOCATEMORE = ALLOCATEMORE*;
using LPFREEBUFFER = FREEBUFFER*;

// Opaque session of OpenIMsgSession / OpenIMsgOnIStg.
struct MSGSESS;
using LPMSGSESS = MSGSESS*;
typedef void(STDMETHODCALLTYPE MSGCALLRELEASE)(ULONG ulCallerData, IMessage* lpMessage);

// ---- Interface identifiers --------------------------------------------------------------------
inline constexpr GUID IID_IMAPISession = detail::OleGuid(0x00020300);
inline constexpr GUID IID_IMAPITable = detail::OleGuid(0x00020301);
inline constexpr GUID IID_IMAPIAdviseSink = detail::OleGuid(0x00020302);
inline constexpr GUID IID_IMAPIProp = detail::OleGuid(0x00020303);
inline constexpr GUID IID_IProfSect = detail::OleGuid(0x00020304);
inline constexpr GUID IID_IMAPIStatus = detail::OleGuid(0x00020305);
inline constexpr GUID IID_IMsgStore = detail::OleGuid(0x00020306);
inline constexpr GUID IID_IMessage = detail::OleGuid(0x00020307);
inline constexpr GUID IID_IAttachment = detail::OleGuid(0x00020308);
inline constexpr GUID IID_IAddrBook = detail::OleGuid(0x00020309);
inline constexpr GUID IID_IMailUser = detail::OleGuid(0x0002030A);
inline constexpr GUID IID_IMAPIContainer = detail::OleGuid(0x0002030B);
inline constexpr GUID IID_IMAPIFolder = detail::OleGuid(0x0002030C);
inline constexpr GUID IID_IABContainer = detail::OleGuid(0x0002030D);
inline constexpr GUID IID_IDistList = detail::OleGuid(0x0002030E);
inline constexpr GUID IID_IProfAdmin = detail::OleGuid(0x0002031C);
inline constexpr GUID IID_IMsgServiceAdmin = detail::OleGuid(0x0002031D);
inline constexpr GUID IID_IMAPIProgress = detail::OleGuid(0x0002031F);
inline constexpr GUID IID_IMAPIViewContext = detail::OleGuid(0x00020321);
inline constexpr GUID IID_IMAPIFormMgr = detail::OleGuid(0x00020322);
inline constexpr GUID IID_IMAPIFormInfo = detail::OleGuid(0x00020324);
inline constexpr GUID IID_IProviderAdmin = detail::OleGuid(0x00020325);
inline constexpr GUID IID_IMAPIForm = detail::OleGuid(0x00020327);
inline constexpr GUID IID_IPersistMessage = detail::OleGuid(0x0002032A);
inline constexpr GUID IID_IMAPIViewAdviseSink = detail::OleGuid(0x0002032B);
inline constexpr GUID IID_IMAPIFormContainer = detail::OleGuid(0x0002032E);
inline constexpr GUID IID_IMAPIFormAdviseSink = detail::OleGuid(0x0002032F);
inline constexpr GUID IID_IMAPIMessageSite = detail::OleGuid(0x00020370);
// Opens a cached-mode message as it is in the OST, without forcing a download.
inline constexpr GUID IID_IMessageRaw = detail::OleGuid(0x0002038A);
inline constexpr GUID IID_IExchangeModifyTable = {
    0x2D734CB0, 0x53FD, 0x101B, {0xB1, 0x9D, 0x08, 0x00, 0x2B, 0x30, 0x56, 0xE3}};
inline constexpr GUID IID_IExchangeManageStore = {
    0x559D10B0, 0xA772, 0x11CD, {0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};
inline constexpr GUID IID_IExchangeManageStoreEx = {
    0x7FE3C629, 0x4D9A, 0x4510, {0xA4, 0x79, 0x56, 0x96, 0x2B, 0x24, 0x6D, 0xC6}};

// ---- Property sets (MS-OXPROPS 1.3.2) and well-known identifiers ------------------------------
inline constexpr GUID PS_MAPI = detail::OleGuid(0x00020328);
inline constexpr GUID PS_PUBLIC_STRINGS = detail::OleGuid(0x00020329);
inline constexpr GUID PS_INTERNET_HEADERS = detail::OleGuid(0x00020386);
inline constexpr GUID PSETID_Appointment = detail::OleGuid(0x00062002);
inline constexpr GUID PSETID_Task = detail::OleGuid(0x00062003);
inline constexpr GUID PSETID_Address = detail::OleGuid(0x00062004);
inline constexpr GUID PSETID_Common = detail::OleGuid(0x00062008);
inline constexpr GUID PSETID_Log = detail::OleGuid(0x0006200A);
inline constexpr GUID PSETID_Note = detail::OleGuid(0x0006200E);
inline constexpr GUID PSETID_Sharing = detail::OleGuid(0x00062040);
inline constexpr GUID PSETID_PostRss = detail::OleGuid(0x00062041);
inline constexpr GUID PSETID_Meeting = {0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}};
inline constexpr GUID PSETID_Messaging = {0x41F28F13, 0x83F4, 0x4114, {0xA5, 0x84, 0xEE, 0xDB, 0x5A, 0x6B, 0x0B, 0xFF}};
inline constexpr GUID PSETID_UnifiedMessaging = {
    0x4442858E, 0xA9E3, 0x4E80, {0xB9, 0x00, 0x31, 0x7A, 0x21, 0x0C, 0xC1, 0x5B}};
inline constexpr GUID PSETID_AirSync = {0x71035549, 0x0739, 0x4DCB, {0x91, 0x63, 0x00, 0xF0, 0x58, 0x0D, 0xBB, 0xDF}};

// Profile section whose PR_SEARCH_KEY identifies the profile instance; pass its address, cast to
// LPMAPIUID, to OpenProfileSection.
inline constexpr GUID MUID_PROFILE_INSTANCE = detail::OleGuid(0x00020385);
// The profile's global section (pbGlobalProfileSectionGuid, edkmdb.h).
inline constexpr MAPIUID pbGlobalProfileSectionGuid = {
    {0x13, 0xDB, 0xB0, 0xC8, 0xAA, 0x05, 0x10, 0x1A, 0x9B, 0xB0, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};

// Store provider UIDs as found in PR_MDB_PROVIDER (edkmdb.h, mspst.h).
inline constexpr MAPIUID pbExchangeProviderPrimaryUserGuid = {
    {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B, 0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17}};
inline constexpr MAPIUID pbExchangeProviderDelegateGuid = {
    {0x9E, 0xB4, 0x77, 0x00, 0x74, 0xE4, 0x11, 0xCE, 0x8C, 0x5E, 0x00, 0xAA, 0x00, 0x42, 0x54, 0xE2}};
inline constexpr MAPIUID pbExchangeProviderPublicGuid = {
    {0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD, 0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};
// Exchange transport, as found in the provider table.
inline constexpr MAPIUID pbExchangeProviderXportGuid = {
    {0xA9, 0x06, 0x40, 0xE0, 0xD6, 0x93, 0x11, 0xCD, 0xAF, 0x95, 0x00, 0xAA, 0x00, 0x4A, 0x35, 0xC3}};
inline constexpr MAPIUID MSPST_UID_PROVIDER = {
    {0x4E, 0x49, 0x54, 0x41, 0xF9, 0xBF, 0xB8, 0x01, 0x00, 0xAA, 0x00, 0x37, 0xD9, 0x6E, 0x00, 0x00}};
// Provider UID of one-off entry identifiers (MS-OXCDATA 2.2.5.1).
inline constexpr MAPIUID MAPI_ONE_OFF_UID = {
    {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02}};
constexpr ULONG MAPI_ONE_OFF_NO_RICH_INFO = 0x0001;
constexpr ULONG MAPI_ONE_OFF_UNICODE = 0x8000;

// ---- Result codes (mapicode.h) ----------------------------------------------------------------
// Warnings (success codes).
constexpr HRESULT MAPI_W_NO_SERVICE = static_cast<HRESULT>(0x00040203);
constexpr HRESULT MAPI_W_ERRORS_RETURNED = static_cast<HRESULT>(0x00040380);
constexpr HRESULT MAPI_W_POSITION_CHANGED = static_cast<HRESULT>(0x00040481);
constexpr HRESULT MAPI_W_APPROX_COUNT = static_cast<HRESULT>(0x00040482);
constexpr HRESULT MAPI_W_CANCEL_MESSAGE = static_cast<HRESULT>(0x00040580);
constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = static_cast<HRESULT>(0x00040680);
// Errors shared with COM.
constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = static_cast<HRESULT>(0x80004002);  // E_NOINTERFACE
constexpr HRESULT MAPI_E_CALL_FAILED = static_cast<HRESULT>(0x80004005);              // E_FAIL
constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005);                // E_ACCESSDENIED
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = static_cast<HRESULT>(0x8007000E);        // E_OUTOFMEMORY
constexpr HRESULT MAPI_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057);        // E_INVALIDARG
// General errors.
constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = static_cast<HRESULT>(0x80040103);
constexpr HRESULT MAPI_E_STRING_TOO_LONG = static_cast<HRESULT>(0x80040105);
constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = static_cast<HRESULT>(0x80040106);
constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107);
constexpr HRESULT MAPI_E_INVALID_OBJECT = static_cast<HRESULT>(0x80040108);
constexpr HRESULT MAPI_E_OBJECT_CHANGED = static_cast<HRESULT>(0x80040109);
constexpr HRESULT MAPI_E_OBJECT_DELETED = static_cast<HRESULT>(0x8004010A);
constexpr HRESULT MAPI_E_BUSY = static_cast<HRESULT>(0x8004010B);
constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = static_cast<HRESULT>(0x8004010D);
constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = static_cast<HRESULT>(0x8004010E);
constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);
constexpr HRESULT MAPI_E_VERSION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111);
constexpr HRESULT MAPI_E_SESSION_LIMIT = static_cast<HRESULT>(0x80040112);
constexpr HRESULT MAPI_E_USER_CANCEL = static_cast<HRESULT>(0x80040113);
constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = static_cast<HRESULT>(0x80040114);
constexpr HRESULT MAPI_E_NETWORK_ERROR = static_cast<HRESULT>(0x80040115);
constexpr HRESULT MAPI_E_DISK_ERROR = static_cast<HRESULT>(0x80040116);
constexpr HRESULT MAPI_E_TOO_COMPLEX = static_cast<HRESULT>(0x80040117);
constexpr HRESULT MAPI_E_BAD_COLUMN = static_cast<HRESULT>(0x80040118);
constexpr HRESULT MAPI_E_EXTENDED_ERROR = static_cast<HRESULT>(0x80040119);
constexpr HRESULT MAPI_E_COMPUTED = static_cast<HRESULT>(0x8004011A);
constexpr HRESULT MAPI_E_CORRUPT_DATA = static_cast<HRESULT>(0x8004011B);
constexpr HRESULT MAPI_E_UNCONFIGURED = static_cast<HRESULT>(0x8004011C);
constexpr HRESULT MAPI_E_FAILONEPROVIDER = static_cast<HRESULT>(0x8004011D);
constexpr HRESULT MAPI_E_UNKNOWN_CPID = static_cast<HRESULT>(0x8004011E);
constexpr HRESULT MAPI_E_UNKNOWN_LCID = static_cast<HRESULT>(0x8004011F);
constexpr HRESULT MAPI_E_PASSWORD_CHANGE_REQUIRED = static_cast<HRESULT>(0x80040120);
constexpr HRESULT MAPI_E_PASSWORD_EXPIRED = static_cast<HRESULT>(0x80040121);
constexpr HRESULT MAPI_E_INVALID_WORKSTATION_ACCOUNT = static_cast<HRESULT>(0x80040122);
constexpr HRESULT MAPI_E_INVALID_ACCESS_TIME = static_cast<HRESULT>(0x80040123);
constexpr HRESULT MAPI_E_ACCOUNT_DISABLED = static_cast<HRESULT>(0x80040124);
// Outlook's MAPI after a reconnect or when it went offline: retry as after END_OF_SESSION.
constexpr HRESULT MAPI_E_RECONNECTED = static_cast<HRESULT>(0x80040125);
constexpr HRESULT MAPI_E_OFFLINE = static_cast<HRESULT>(0x80040126);
// Session.
constexpr HRESULT MAPI_E_END_OF_SESSION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = static_cast<HRESULT>(0x80040201);
constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = static_cast<HRESULT>(0x80040202);
// Properties.
constexpr HRESULT MAPI_E_BAD_VALUE = static_cast<HRESULT>(0x80040301);
constexpr HRESULT MAPI_E_INVALID_TYPE = static_cast<HRESULT>(0x80040302);
constexpr HRESULT MAPI_E_TYPE_NO_SUPPORT = static_cast<HRESULT>(0x80040303);
constexpr HRESULT MAPI_E_UNEXPECTED_TYPE = static_cast<HRESULT>(0x80040304);
constexpr HRESULT MAPI_E_TOO_BIG = static_cast<HRESULT>(0x80040305);
constexpr HRESULT MAPI_E_DECLINE_COPY = static_cast<HRESULT>(0x80040306);
constexpr HRESULT MAPI_E_UNEXPECTED_ID = static_cast<HRESULT>(0x80040307);
// Tables.
constexpr HRESULT MAPI_E_UNABLE_TO_COMPLETE = static_cast<HRESULT>(0x80040400);
constexpr HRESULT MAPI_E_TIMEOUT = static_cast<HRESULT>(0x80040401);
constexpr HRESULT MAPI_E_TABLE_EMPTY = static_cast<HRESULT>(0x80040402);
constexpr HRESULT MAPI_E_TABLE_TOO_BIG = static_cast<HRESULT>(0x80040403);
constexpr HRESULT MAPI_E_INVALID_BOOKMARK = static_cast<HRESULT>(0x80040405);
// Transport.
constexpr HRESULT MAPI_E_WAIT = static_cast<HRESULT>(0x80040500);
constexpr HRESULT MAPI_E_CANCEL = static_cast<HRESULT>(0x80040501);
constexpr HRESULT MAPI_E_NOT_ME = static_cast<HRESULT>(0x80040502);
// Message store.
constexpr HRESULT MAPI_E_CORRUPT_STORE = static_cast<HRESULT>(0x80040600);
constexpr HRESULT MAPI_E_NOT_IN_QUEUE = static_cast<HRESULT>(0x80040601);
constexpr HRESULT MAPI_E_NO_SUPPRESS = static_cast<HRESULT>(0x80040602);
constexpr HRESULT MAPI_E_COLLISION = static_cast<HRESULT>(0x80040604);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605);
constexpr HRESULT MAPI_E_NON_STANDARD = static_cast<HRESULT>(0x80040606);
constexpr HRESULT MAPI_E_NO_RECIPIENTS = static_cast<HRESULT>(0x80040607);
constexpr HRESULT MAPI_E_SUBMITTED = static_cast<HRESULT>(0x80040608);
constexpr HRESULT MAPI_E_HAS_FOLDERS = static_cast<HRESULT>(0x80040609);
constexpr HRESULT MAPI_E_HAS_MESSAGES = static_cast<HRESULT>(0x8004060A);
constexpr HRESULT MAPI_E_FOLDER_CYCLE = static_cast<HRESULT>(0x8004060B);
constexpr HRESULT MAPI_E_STORE_FULL = static_cast<HRESULT>(0x8004060C);
// Address book.
constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = static_cast<HRESULT>(0x80040700);

// ---- Object types (PR_OBJECT_TYPE, OpenEntry) -------------------------------------------------
constexpr ULONG MAPI_STORE = 0x00000001;
constexpr ULONG MAPI_ADDRBOOK = 0x00000002;
constexpr ULONG MAPI_FOLDER = 0x00000003;
constexpr ULONG MAPI_ABCONT = 0x00000004;
constexpr ULONG MAPI_MESSAGE = 0x00000005;
constexpr ULONG MAPI_MAILUSER = 0x00000006;
constexpr ULONG MAPI_ATTACH = 0x00000007;
constexpr ULONG MAPI_DISTLIST = 0x00000008;
constexpr ULONG MAPI_PROFSECT = 0x00000009;
constexpr ULONG MAPI_STATUS = 0x0000000A;
constexpr ULONG MAPI_SESSION = 0x0000000B;
constexpr ULONG MAPI_FORMINFO = 0x0000000C;

// ---- Initialization, logon, profiles (mapix.h) ------------------------------------------------
constexpr ULONG MAPI_INIT_VERSION = 0;
constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 0x00000001;
constexpr ULONG MAPI_NO_COINIT = 0x00000008;

constexpr ULONG MAPI_LOGON_UI = 0x00000001;
constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
constexpr ULONG MAPI_ALLOW_OTHERS = 0x00000008;
constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010;
constexpr ULONG MAPI_EXTENDED = 0x00000020;
constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
constexpr ULONG MAPI_FORCE_DOWNLOAD = 0x00001000;
constexpr ULONG MAPI_SERVICE_UI_ALWAYS = 0x00002000;
constexpr ULONG MAPI_NO_MAIL = 0x00008000;
constexpr ULONG MAPI_NT_SERVICE = 0x00010000;  // also a MAPIInitialize flag
constexpr ULONG MAPI_PASSWORD_UI = 0x00020000;
constexpr ULONG MAPI_TIMEOUT_SHORT = 0x00100000;
constexpr ULONG MAPI_BG_SESSION = 0x00200000;

constexpr ULONG MAPI_LOGOFF_SHARED = 0x00000001;  // IMAPISession::Logoff
constexpr ULONG MAPI_LOGOFF_UI = 0x00000002;

constexpr ULONG MAPI_DEFAULT_SERVICES = 0x00000001;  // IProfAdmin::CreateProfile
constexpr ULONG SERVICE_UI_ALWAYS = 0x00000002;      // CreateMsgService, ConfigureMsgService
constexpr ULONG MSG_SERVICE_UI_READ_ONLY = 0x00000008;
constexpr ULONG SERVICE_UI_ALLOWED = 0x00000010;

// ---- Common call flags (mapidefs.h) -----------------------------------------------------------
constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_CREATE = 0x00000002;
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
constexpr ULONG MAPI_DIALOG = 0x00000008;
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
constexpr ULONG MAPI_NO_CACHE = 0x00000200;
constexpr ULONG MAPI_CACHE_ONLY = 0x00004000;
constexpr ULONG MAPI_SEND_NO_RICH_INFO = 0x00010000;
constexpr ULONG MAPI_TOP_LEVEL = 0x00000001;  // IMAPIProgress flags
constexpr ULONG AB_NO_DIALOG = 0x00000001;    // IMAPISession::OpenAddressBook

// CopyTo / CopyProps.
constexpr ULONG MAPI_MOVE = 0x00000001;
constexpr ULONG MAPI_NOREPLACE = 0x00000002;
constexpr ULONG MAPI_DECLINE_OK = 0x00000004;

// GetNamesFromIDs.
constexpr ULONG MAPI_NO_STRINGS = 0x00000001;
constexpr ULONG MAPI_NO_IDS = 0x00000002;

// MAPINAMEID::ulKind.
constexpr ULONG MNID_ID = 0;
constexpr ULONG MNID_STRING = 1;

constexpr ULONG MAPI_ERROR_VERSION = 0;

// SaveChanges.
constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
constexpr ULONG FORCE_SAVE = 0x00000004;

// ENTRYID::abFlags[0].
constexpr ULONG MAPI_NOTRESERVED = 0x08;
constexpr ULONG MAPI_NOW = 0x10;
constexpr ULONG MAPI_THISSESSION = 0x20;
constexpr ULONG MAPI_NOTRECIP = 0x40;
constexpr ULONG MAPI_SHORTTERM = 0x80;

// PR_ACCESS.
constexpr ULONG MAPI_ACCESS_MODIFY = 0x00000001;
constexpr ULONG MAPI_ACCESS_READ = 0x00000002;
constexpr ULONG MAPI_ACCESS_DELETE = 0x00000004;
constexpr ULONG MAPI_ACCESS_CREATE_HIERARCHY = 0x00000008;
constexpr ULONG MAPI_ACCESS_CREATE_CONTENTS = 0x00000010;
constexpr ULONG MAPI_ACCESS_CREATE_ASSOCIATED = 0x00000020;

// ---- Message stores ---------------------------------------------------------------------------
// OpenMsgStore.
constexpr ULONG MDB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_WRITE = 0x00000004;
constexpr ULONG MDB_TEMPORARY = 0x00000020;
constexpr ULONG MDB_NO_MAIL = 0x00000080;
constexpr ULONG MDB_ONLINE = 0x00000100;

// StoreLogoff.
constexpr ULONG LOGOFF_NO_WAIT = 0x00000001;
constexpr ULONG LOGOFF_ORDERLY = 0x00000002;
constexpr ULONG LOGOFF_PURGE = 0x00000004;
constexpr ULONG LOGOFF_ABORT = 0x00000008;
constexpr ULONG LOGOFF_QUIET = 0x00000010;
constexpr ULONG LOGOFF_COMPLETE = 0x00010000;
constexpr ULONG LOGOFF_INBOUND = 0x00020000;
constexpr ULONG LOGOFF_OUTBOUND = 0x00040000;
constexpr ULONG LOGOFF_OUTBOUND_QUEUE = 0x00080000;

// PR_STORE_SUPPORT_MASK (MS-OXPROPS PidTagStoreSupportMask).
constexpr ULONG STORE_ENTRYID_UNIQUE = 0x00000001;
constexpr ULONG STORE_READONLY = 0x00000002;
constexpr ULONG STORE_SEARCH_OK = 0x00000004;
constexpr ULONG STORE_MODIFY_OK = 0x00000008;
constexpr ULONG STORE_CREATE_OK = 0x00000010;
constexpr ULONG STORE_ATTACH_OK = 0x00000020;
constexpr ULONG STORE_OLE_OK = 0x00000040;
constexpr ULONG STORE_SUBMIT_OK = 0x00000080;
constexpr ULONG STORE_NOTIFY_OK = 0x00000100;
constexpr ULONG STORE_MV_PROPS_OK = 0x00000200;
constexpr ULONG STORE_CATEGORIZE_OK = 0x00000400;
constexpr ULONG STORE_RTF_OK = 0x00000800;
constexpr ULONG STORE_RESTRICTION_OK = 0x00001000;
constexpr ULONG STORE_SORT_OK = 0x00002000;
constexpr ULONG STORE_PUBLIC_FOLDERS = 0x00004000;
constexpr ULONG STORE_UNCOMPRESSED_RTF = 0x00008000;
constexpr ULONG STORE_HTML_OK = 0x00010000;
constexpr ULONG STORE_ANSI_OK = 0x00020000;
constexpr ULONG STORE_UNICODE_OK = 0x00040000;
constexpr ULONG STORE_LOCALSTORE = 0x00080000;
constexpr ULONG STORE_ITEMPROC = 0x00200000;
constexpr ULONG STORE_PUSHER_OK = 0x00800000;
constexpr ULONG STORE_HAS_SEARCHES = 0x01000000;
constexpr ULONG STORE_FULLTEXT_QUERY_OK = 0x02000000;
constexpr ULONG STORE_FILTER_SEARCH_OK = 0x04000000;
constexpr ULONG STORE_RULES_OK = 0x10000000;

// PR_RESOURCE_FLAGS of store and status rows.
constexpr ULONG STATUS_DEFAULT_OUTBOUND = 0x00000001;
constexpr ULONG STATUS_DEFAULT_STORE = 0x00000002;
constexpr ULONG STATUS_PRIMARY_IDENTITY = 0x00000004;
constexpr ULONG STATUS_SIMPLE_STORE = 0x00000008;
constexpr ULONG STATUS_XP_PREFER_LAST = 0x00000010;
constexpr ULONG STATUS_NO_PRIMARY_IDENTITY = 0x00000020;
constexpr ULONG STATUS_NO_DEFAULT_STORE = 0x00000040;
constexpr ULONG STATUS_TEMP_SECTION = 0x00000080;
constexpr ULONG STATUS_OWN_STORE = 0x00000100;
constexpr ULONG STATUS_NEED_IPM_TREE = 0x00000800;
constexpr ULONG STATUS_PRIMARY_STORE = 0x00001000;
constexpr ULONG STATUS_SECONDARY_STORE = 0x00002000;

// PR_RESOURCE_TYPE of status rows.
constexpr ULONG MAPI_STORE_PROVIDER = 33;
constexpr ULONG MAPI_AB = 34;
constexpr ULONG MAPI_AB_PROVIDER = 35;
constexpr ULONG MAPI_TRANSPORT_PROVIDER = 36;
constexpr ULONG MAPI_SPOOLER = 37;
constexpr ULONG MAPI_PROFILE_PROVIDER = 38;
constexpr ULONG MAPI_SUBSYSTEM = 39;
constexpr ULONG MAPI_HOOK_PROVIDER = 40;

// IExchangeManageStore::CreateStoreEntryID and PR_PROFILE_OPEN_FLAGS.
constexpr ULONG OPENSTORE_USE_ADMIN_PRIVILEGE = 0x00000001;
constexpr ULONG OPENSTORE_PUBLIC = 0x00000002;
constexpr ULONG OPENSTORE_HOME_LOGON = 0x00000004;
constexpr ULONG OPENSTORE_TAKE_OWNERSHIP = 0x00000008;
constexpr ULONG OPENSTORE_OVERRIDE_HOME_MDB = 0x00000010;
constexpr ULONG OPENSTORE_TRANSPORT = 0x00000020;
constexpr ULONG OPENSTORE_REMOTE_TRANSPORT = 0x00000040;

// ---- Folders ----------------------------------------------------------------------------------
// CreateFolder ulFolderType / PR_FOLDER_TYPE.
constexpr ULONG FOLDER_ROOT = 0x00000000;
constexpr ULONG FOLDER_GENERIC = 0x00000001;
constexpr ULONG FOLDER_SEARCH = 0x00000002;
constexpr ULONG OPEN_IF_EXISTS = 0x00000001;

constexpr ULONG MESSAGE_MOVE = 0x00000001;  // CopyMessages
constexpr ULONG MESSAGE_DIALOG = 0x00000002;
constexpr ULONG FOLDER_MOVE = 0x00000001;  // CopyFolder
constexpr ULONG FOLDER_DIALOG = 0x00000002;
constexpr ULONG COPY_SUBFOLDERS = 0x00000010;
constexpr ULONG DEL_FOLDERS = 0x00000004;  // DeleteFolder
constexpr ULONG DEL_MESSAGES = 0x00000001;
constexpr ULONG DEL_ASSOCIATED = 0x00000008;  // EmptyFolder

// Hierarchy and contents tables.
constexpr ULONG CONVENIENT_DEPTH = 0x00000001;
constexpr ULONG SHOW_SOFT_DELETES = 0x00000002;

// SetReadFlags / SetReadFlag.
constexpr ULONG SUPPRESS_RECEIPT = 0x00000001;
constexpr ULONG CLEAR_READ_FLAG = 0x00000004;
constexpr ULONG GENERATE_RECEIPT_ONLY = 0x00000010;
constexpr ULONG CLEAR_RN_PENDING = 0x00000020;
constexpr ULONG CLEAR_NRN_PENDING = 0x00000040;

// GetMessageStatus / SetMessageStatus, PR_MSG_STATUS.
constexpr ULONG MSGSTATUS_HIGHLIGHTED = 0x00000001;
constexpr ULONG MSGSTATUS_TAGGED = 0x00000002;
constexpr ULONG MSGSTATUS_HIDDEN = 0x00000004;
constexpr ULONG MSGSTATUS_DELMARKED = 0x00000008;
constexpr ULONG MSGSTATUS_REMOTE_DOWNLOAD = 0x00001000;
constexpr ULONG MSGSTATUS_REMOTE_DELETE = 0x00002000;

// SetSearchCriteria / GetSearchCriteria.
constexpr ULONG STOP_SEARCH = 0x00000001;
constexpr ULONG RESTART_SEARCH = 0x00000002;
constexpr ULONG RECURSIVE_SEARCH = 0x00000004;
constexpr ULONG SHALLOW_SEARCH = 0x00000008;
constexpr ULONG FOREGROUND_SEARCH = 0x00000010;
constexpr ULONG BACKGROUND_SEARCH = 0x00000020;
constexpr ULONG SEARCH_RUNNING = 0x00000001;
constexpr ULONG SEARCH_REBUILD = 0x00000002;
constexpr ULONG SEARCH_RECURSIVE = 0x00000004;
constexpr ULONG SEARCH_FOREGROUND = 0x00000008;

// ---- Messages, recipients, attachments --------------------------------------------------------
// PR_MESSAGE_FLAGS.
constexpr ULONG MSGFLAG_READ = 0x00000001;
constexpr ULONG MSGFLAG_UNMODIFIED = 0x00000002;
constexpr ULONG MSGFLAG_SUBMIT = 0x00000004;
constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
constexpr ULONG MSGFLAG_HASATTACH = 0x00000010;
constexpr ULONG MSGFLAG_FROMME = 0x00000020;
constexpr ULONG MSGFLAG_ASSOCIATED = 0x00000040;
constexpr ULONG MSGFLAG_RESEND = 0x00000080;
constexpr ULONG MSGFLAG_RN_PENDING = 0x00000100;
constexpr ULONG MSGFLAG_NRN_PENDING = 0x00000200;
constexpr ULONG MSGFLAG_ORIGIN_X400 = 0x00001000;
constexpr ULONG MSGFLAG_ORIGIN_INTERNET = 0x00002000;
constexpr ULONG MSGFLAG_ORIGIN_MISC_EXT = 0x00008000;

constexpr ULONG FORCE_SUBMIT = 0x00000001;  // SubmitMessage

// ModifyRecipients.
constexpr ULONG MODRECIP_ADD = 0x00000002;
constexpr ULONG MODRECIP_MODIFY = 0x00000004;
constexpr ULONG MODRECIP_REMOVE = 0x00000008;

// PR_RECIPIENT_TYPE.
constexpr ULONG MAPI_ORIG = 0;
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;
constexpr ULONG MAPI_P1 = 0x10000000;
constexpr ULONG MAPI_SUBMITTED = 0x80000000;

// PR_ATTACH_METHOD.
constexpr ULONG NO_ATTACHMENT = 0;
constexpr ULONG ATTACH_BY_VALUE = 1;
constexpr ULONG ATTACH_BY_REFERENCE = 2;
constexpr ULONG ATTACH_BY_REF_RESOLVE = 3;
constexpr ULONG ATTACH_BY_REF_ONLY = 4;
constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
constexpr ULONG ATTACH_OLE = 6;

// PR_IMPORTANCE, PR_PRIORITY, PR_SENSITIVITY.
constexpr LONG IMPORTANCE_LOW = 0;
constexpr LONG IMPORTANCE_NORMAL = 1;
constexpr LONG IMPORTANCE_HIGH = 2;
constexpr LONG PRIO_URGENT = 1;
constexpr LONG PRIO_NORMAL = 0;
constexpr LONG PRIO_NONURGENT = -1;
constexpr LONG SENSITIVITY_NONE = 0;
constexpr LONG SENSITIVITY_PERSONAL = 1;
constexpr LONG SENSITIVITY_PRIVATE = 2;
constexpr LONG SENSITIVITY_COMPANY_CONFIDENTIAL = 3;

// IMAPISession::ShowForm.
constexpr ULONG MAPI_POST_MESSAGE = 0x00000001;
constexpr ULONG MAPI_NEW_MESSAGE = 0x00000002;

// RTFSync.
constexpr ULONG RTF_SYNC_RTF_CHANGED = 0x00000001;
constexpr ULONG RTF_SYNC_BODY_CHANGED = 0x00000002;

// OpenIMsgOnIStg.
constexpr ULONG IMSG_NO_ISTG_COMMIT = 0x00000001;

// ---- Address book -----------------------------------------------------------------------------
// PR_DISPLAY_TYPE.
constexpr ULONG DT_MAILUSER = 0x00000000;
constexpr ULONG DT_DISTLIST = 0x00000001;
constexpr ULONG DT_FORUM = 0x00000002;
constexpr ULONG DT_AGENT = 0x00000003;
constexpr ULONG DT_ORGANIZATION = 0x00000004;
constexpr ULONG DT_PRIVATE_DISTLIST = 0x00000005;
constexpr ULONG DT_REMOTE_MAILUSER = 0x00000006;
constexpr ULONG DT_MODIFIABLE = 0x00010000;
constexpr ULONG DT_GLOBAL = 0x00020000;
constexpr ULONG DT_LOCAL = 0x00030000;
constexpr ULONG DT_WAN = 0x00040000;
constexpr ULONG DT_NOT_SPECIFIC = 0x00050000;
constexpr ULONG DT_FOLDER = 0x01000000;
constexpr ULONG DT_FOLDER_LINK = 0x02000000;
constexpr ULONG DT_FOLDER_SPECIAL = 0x04000000;

// ADRPARM::ulFlags.
constexpr ULONG DIALOG_MODAL = 0x00000001;
constexpr ULONG DIALOG_SDI = 0x00000002;
constexpr ULONG DIALOG_OPTIONS = 0x00000004;
constexpr ULONG ADDRESS_ONE = 0x00000008;
constexpr ULONG AB_SELECTONLY = 0x00000010;
constexpr ULONG AB_RESOLVE = 0x00000020;

// ---- Tables -----------------------------------------------------------------------------------
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;

constexpr ULONG TBL_ALL_COLUMNS = 0x00000001;  // QueryColumns
constexpr ULONG TBL_ASYNC = 0x00000001;        // SetColumns, Restrict, SortTable
constexpr ULONG TBL_BATCH = 0x00000002;
constexpr ULONG TBL_NOWAIT = 0x00000001;     // Abort
constexpr ULONG TBL_NOADVANCE = 0x00000001;  // QueryRows
constexpr ULONG DIR_BACKWARD = 0x00000001;   // FindRow

// PR_ROW_TYPE.
constexpr ULONG TBL_LEAF_ROW = 1;
constexpr ULONG TBL_EMPTY_CATEGORY = 2;
constexpr ULONG TBL_EXPANDED_CATEGORY = 3;
constexpr ULONG TBL_COLLAPSED_CATEGORY = 4;

// GetStatus.
constexpr ULONG TBLSTAT_COMPLETE = 0;
constexpr ULONG TBLSTAT_QCHANGED = 7;
constexpr ULONG TBLSTAT_SORTING = 9;
constexpr ULONG TBLSTAT_SORT_ERROR = 10;
constexpr ULONG TBLSTAT_SETTING_COLS = 11;
constexpr ULONG TBLSTAT_SETCOL_ERROR = 13;
constexpr ULONG TBLSTAT_RESTRICTING = 14;
constexpr ULONG TBLSTAT_RESTRICT_ERROR = 15;
constexpr ULONG TBLTYPE_SNAPSHOT = 0;
constexpr ULONG TBLTYPE_KEYSET = 1;
constexpr ULONG TBLTYPE_DYNAMIC = 2;

// SSortOrder::ulOrder.
constexpr ULONG TABLE_SORT_ASCEND = 0x00000000;
constexpr ULONG TABLE_SORT_DESCEND = 0x00000001;
constexpr ULONG TABLE_SORT_COMBINE = 0x00000002;
constexpr ULONG TABLE_SORT_CATEG_MAX = 0x00000004;
constexpr ULONG TABLE_SORT_CATEG_MIN = 0x00000008;

// TABLE_NOTIFICATION::ulTableEvent.
constexpr ULONG TABLE_CHANGED = 1;
constexpr ULONG TABLE_ERROR = 2;
constexpr ULONG TABLE_ROW_ADDED = 3;
constexpr ULONG TABLE_ROW_DELETED = 4;
constexpr ULONG TABLE_ROW_MODIFIED = 5;
constexpr ULONG TABLE_SORT_DONE = 6;
constexpr ULONG TABLE_RESTRICT_DONE = 7;
constexpr ULONG TABLE_SETCOL_DONE = 8;
constexpr ULONG TABLE_RELOAD = 9;

// ---- Notifications ----------------------------------------------------------------------------
constexpr ULONG fnevCriticalError = 0x00000001;
constexpr ULONG fnevNewMail = 0x00000002;
constexpr ULONG fnevObjectCreated = 0x00000004;
constexpr ULONG fnevObjectDeleted = 0x00000008;
constexpr ULONG fnevObjectModified = 0x00000010;
constexpr ULONG fnevObjectMoved = 0x00000020;
constexpr ULONG fnevObjectCopied = 0x00000040;
constexpr ULONG fnevSearchComplete = 0x00000080;
constexpr ULONG fnevTableModified = 0x00000100;
constexpr ULONG fnevStatusObjectModified = 0x00000200;
constexpr ULONG fnevReservedForMapi = 0x40000000;
constexpr ULONG fnevExtended = 0x80000000;

// ---- Exchange ACL and rule tables (edkmdb.h, MS-OXCPERM, MS-OXORULE) --------------------------
// ROWENTRY::ulRowFlags.
constexpr ULONG ROW_ADD = 0x00000001;
constexpr ULONG ROW_MODIFY = 0x00000002;
constexpr ULONG ROW_REMOVE = 0x00000004;
constexpr ULONG ROW_EMPTY = ROW_ADD | ROW_REMOVE;

// IExchangeModifyTable::GetTable / ModifyTable.
constexpr ULONG ROWLIST_REPLACE = 0x00000001;
constexpr ULONG ACLTABLE_FREEBUSY = 0x00000002;

// PR_MEMBER_RIGHTS (MS-OXCPERM 2.2.7).
constexpr ULONG frightsReadAny = 0x00000001;
constexpr ULONG frightsCreate = 0x00000002;
constexpr ULONG frightsEditOwned = 0x00000008;
constexpr ULONG frightsDeleteOwned = 0x00000010;
constexpr ULONG frightsEditAny = 0x00000020;
constexpr ULONG frightsDeleteAny = 0x00000040;
constexpr ULONG frightsCreateSubfolder = 0x00000080;
constexpr ULONG frightsOwner = 0x00000100;
constexpr ULONG frightsContact = 0x00000200;
constexpr ULONG frightsVisible = 0x00000400;
constexpr ULONG frightsFreeBusySimple = 0x00000800;
constexpr ULONG frightsFreeBusyDetailed = 0x00001000;
constexpr ULONG rightsNone = 0x00000000;
constexpr ULONG rightsReadOnly = frightsReadAny;
constexpr ULONG rightsReadWrite = frightsReadAny | frightsEditAny;
constexpr ULONG rightsAll = frightsReadAny | frightsCreate | frightsEditOwned | frightsDeleteOwned | frightsEditAny |
                            frightsDeleteAny | frightsCreateSubfolder | frightsOwner | frightsVisible;

// ---- Property tags ----------------------------------------------------------------------------
// For string properties the plain name is the PT_UNICODE tag; _A and _W name both forms.
constexpr ULONG PR_NULL = detail::Tag(PT_NULL, 0x0000);

// Identity and common properties.
constexpr ULONG PR_ENTRYID = detail::Tag(PT_BINARY, 0x0FFF);
constexpr ULONG PR_OBJECT_TYPE = detail::Tag(PT_LONG, 0x0FFE);
constexpr ULONG PR_STORE_ENTRYID = detail::Tag(PT_BINARY, 0x0FFB);
constexpr ULONG PR_STORE_RECORD_KEY = detail::Tag(PT_BINARY, 0x0FFA);
constexpr ULONG PR_RECORD_KEY = detail::Tag(PT_BINARY, 0x0FF9);
constexpr ULONG PR_MAPPING_SIGNATURE = detail::Tag(PT_BINARY, 0x0FF8);
constexpr ULONG PR_ACCESS_LEVEL = detail::Tag(PT_LONG, 0x0FF7);
constexpr ULONG PR_INSTANCE_KEY = detail::Tag(PT_BINARY, 0x0FF6);
constexpr ULONG PR_ROW_TYPE = detail::Tag(PT_LONG, 0x0FF5);
constexpr ULONG PR_ACCESS = detail::Tag(PT_LONG, 0x0FF4);
constexpr ULONG PR_PARENT_ENTRYID = detail::Tag(PT_BINARY, 0x0E09);
constexpr ULONG PR_SEARCH_KEY = detail::Tag(PT_BINARY, 0x300B);
constexpr ULONG PR_ROWID = detail::Tag(PT_LONG, 0x3000);
constexpr ULONG PR_DISPLAY_NAME_W = detail::Tag(PT_UNICODE, 0x3001);
constexpr ULONG PR_DISPLAY_NAME_A = detail::Tag(PT_STRING8, 0x3001);
constexpr ULONG PR_DISPLAY_NAME = PR_DISPLAY_NAME_W;
constexpr ULONG PR_ADDRTYPE_W = detail::Tag(PT_UNICODE, 0x3002);
constexpr ULONG PR_ADDRTYPE_A = detail::Tag(PT_STRING8, 0x3002);
constexpr ULONG PR_ADDRTYPE = PR_ADDRTYPE_W;
constexpr ULONG PR_EMAIL_ADDRESS_W = detail::Tag(PT_UNICODE, 0x3003);
constexpr ULONG PR_EMAIL_ADDRESS_A = detail::Tag(PT_STRING8, 0x3003);
constexpr ULONG PR_EMAIL_ADDRESS = PR_EMAIL_ADDRESS_W;
constexpr ULONG PR_COMMENT_W = detail::Tag(PT_UNICODE, 0x3004);
constexpr ULONG PR_COMMENT_A = detail::Tag(PT_STRING8, 0x3004);
constexpr ULONG PR_COMMENT = PR_COMMENT_W;
constexpr ULONG PR_DEPTH = detail::Tag(PT_LONG, 0x3005);
constexpr ULONG PR_PROVIDER_DISPLAY_W = detail::Tag(PT_UNICODE, 0x3006);
constexpr ULONG PR_PROVIDER_DISPLAY_A = detail::Tag(PT_STRING8, 0x3006);
constexpr ULONG PR_PROVIDER_DISPLAY = PR_PROVIDER_DISPLAY_W;
constexpr ULONG PR_CREATION_TIME = detail::Tag(PT_SYSTIME, 0x3007);
constexpr ULONG PR_LAST_MODIFICATION_TIME = detail::Tag(PT_SYSTIME, 0x3008);
constexpr ULONG PR_RESOURCE_FLAGS = detail::Tag(PT_LONG, 0x3009);
constexpr ULONG PR_PROVIDER_DLL_NAME_W = detail::Tag(PT_UNICODE, 0x300A);
constexpr ULONG PR_PROVIDER_DLL_NAME_A = detail::Tag(PT_STRING8, 0x300A);
constexpr ULONG PR_PROVIDER_DLL_NAME = PR_PROVIDER_DLL_NAME_W;
constexpr ULONG PR_PROVIDER_UID = detail::Tag(PT_BINARY, 0x300C);
constexpr ULONG PR_DISPLAY_TYPE = detail::Tag(PT_LONG, 0x3900);
constexpr ULONG PR_SMTP_ADDRESS_W = detail::Tag(PT_UNICODE, 0x39FE);
constexpr ULONG PR_SMTP_ADDRESS_A = detail::Tag(PT_STRING8, 0x39FE);
constexpr ULONG PR_SMTP_ADDRESS = PR_SMTP_ADDRESS_W;
constexpr ULONG PR_TRANSMITABLE_DISPLAY_NAME_W = detail::Tag(PT_UNICODE, 0x3A20);
constexpr ULONG PR_TRANSMITABLE_DISPLAY_NAME_A = detail::Tag(PT_STRING8, 0x3A20);
constexpr ULONG PR_TRANSMITABLE_DISPLAY_NAME = PR_TRANSMITABLE_DISPLAY_NAME_W;
constexpr ULONG PR_SEND_RICH_INFO = detail::Tag(PT_BOOLEAN, 0x3A40);
constexpr ULONG PR_ATTR_HIDDEN = detail::Tag(PT_BOOLEAN, 0x10F4);
constexpr ULONG PR_ATTR_SYSTEM = detail::Tag(PT_BOOLEAN, 0x10F5);
constexpr ULONG PR_ATTR_READONLY = detail::Tag(PT_BOOLEAN, 0x10F6);
constexpr ULONG PR_SOURCE_KEY = detail::Tag(PT_BINARY, 0x65E0);
constexpr ULONG PR_PARENT_SOURCE_KEY = detail::Tag(PT_BINARY, 0x65E1);
constexpr ULONG PR_CHANGE_KEY = detail::Tag(PT_BINARY, 0x65E2);
constexpr ULONG PR_PREDECESSOR_CHANGE_LIST = detail::Tag(PT_BINARY, 0x65E3);

// Message stores.
constexpr ULONG PR_DEFAULT_STORE = detail::Tag(PT_BOOLEAN, 0x3400);
constexpr ULONG PR_STORE_SUPPORT_MASK = detail::Tag(PT_LONG, 0x340D);
constexpr ULONG PR_STORE_STATE = detail::Tag(PT_LONG, 0x340E);
constexpr ULONG PR_MDB_PROVIDER = detail::Tag(PT_BINARY, 0x3414);
constexpr ULONG PR_VALID_FOLDER_MASK = detail::Tag(PT_LONG, 0x35DF);
constexpr ULONG PR_IPM_SUBTREE_ENTRYID = detail::Tag(PT_BINARY, 0x35E0);
constexpr ULONG PR_IPM_OUTBOX_ENTRYID = detail::Tag(PT_BINARY, 0x35E2);
constexpr ULONG PR_IPM_WASTEBASKET_ENTRYID = detail::Tag(PT_BINARY, 0x35E3);
constexpr ULONG PR_IPM_SENTMAIL_ENTRYID = detail::Tag(PT_BINARY, 0x35E4);
constexpr ULONG PR_VIEWS_ENTRYID = detail::Tag(PT_BINARY, 0x35E5);
constexpr ULONG PR_COMMON_VIEWS_ENTRYID = detail::Tag(PT_BINARY, 0x35E6);
constexpr ULONG PR_FINDER_ENTRYID = detail::Tag(PT_BINARY, 0x35E7);
// Found on the Inbox and the root folder of a mailbox.
constexpr ULONG PR_IPM_APPOINTMENT_ENTRYID = detail::Tag(PT_BINARY, 0x36D0);
constexpr ULONG PR_IPM_CONTACT_ENTRYID = detail::Tag(PT_BINARY, 0x36D1);
constexpr ULONG PR_IPM_JOURNAL_ENTRYID = detail::Tag(PT_BINARY, 0x36D2);
constexpr ULONG PR_IPM_NOTE_ENTRYID = detail::Tag(PT_BINARY, 0x36D3);
constexpr ULONG PR_IPM_TASK_ENTRYID = detail::Tag(PT_BINARY, 0x36D4);
constexpr ULONG PR_IPM_DRAFTS_ENTRYID = detail::Tag(PT_BINARY, 0x36D7);
constexpr ULONG PR_ADDITIONAL_REN_ENTRYIDS = detail::Tag(PT_MV_BINARY, 0x36D8);
constexpr ULONG PR_ADDITIONAL_REN_ENTRYIDS_EX = detail::Tag(PT_BINARY, 0x36D9);
// Exchange store properties (edkmdb.h).
constexpr ULONG PR_MAILBOX_OWNER_ENTRYID = detail::Tag(PT_BINARY, 0x661B);
constexpr ULONG PR_MAILBOX_OWNER_NAME_W = detail::Tag(PT_UNICODE, 0x661C);
constexpr ULONG PR_MAILBOX_OWNER_NAME_A = detail::Tag(PT_STRING8, 0x661C);
constexpr ULONG PR_MAILBOX_OWNER_NAME = PR_MAILBOX_OWNER_NAME_W;
constexpr ULONG PR_OOF_STATE = detail::Tag(PT_BOOLEAN, 0x661D);
constexpr ULONG PR_STORE_OFFLINE = detail::Tag(PT_BOOLEAN, 0x6632);
// Public store folders (edkmdb.h).
constexpr ULONG PR_NON_IPM_SUBTREE_ENTRYID = detail::Tag(PT_BINARY, 0x6620);
constexpr ULONG PR_SPLUS_FREE_BUSY_ENTRYID = detail::Tag(PT_BINARY, 0x6622);
constexpr ULONG PR_FREE_BUSY_FOR_LOCAL_SITE_ENTRYID = detail::Tag(PT_BINARY, 0x6625);
constexpr ULONG PR_IPM_PUBLIC_FOLDERS_ENTRYID = detail::Tag(PT_BINARY, 0x6631);
constexpr ULONG PR_LONGTERM_ENTRYID_FROM_TABLE = detail::Tag(PT_BINARY, 0x6670);
constexpr ULONG PR_EMS_AB_HOME_MDB_W = detail::Tag(PT_UNICODE, 0x8006);
constexpr ULONG PR_EMS_AB_HOME_MDB_A = detail::Tag(PT_STRING8, 0x8006);
constexpr ULONG PR_EMS_AB_HOME_MDB = PR_EMS_AB_HOME_MDB_W;

// Folders.
constexpr ULONG PR_CONTAINER_FLAGS = detail::Tag(PT_LONG, 0x3600);
constexpr ULONG PR_FOLDER_TYPE = detail::Tag(PT_LONG, 0x3601);
constexpr ULONG PR_CONTENT_COUNT = detail::Tag(PT_LONG, 0x3602);
constexpr ULONG PR_CONTENT_UNREAD = detail::Tag(PT_LONG, 0x3603);
constexpr ULONG PR_SUBFOLDERS = detail::Tag(PT_BOOLEAN, 0x360A);
constexpr ULONG PR_STATUS = detail::Tag(PT_LONG, 0x360B);
constexpr ULONG PR_CONTAINER_HIERARCHY = detail::Tag(PT_OBJECT, 0x360E);
constexpr ULONG PR_CONTAINER_CONTENTS = detail::Tag(PT_OBJECT, 0x360F);
constexpr ULONG PR_FOLDER_ASSOCIATED_CONTENTS = detail::Tag(PT_OBJECT, 0x3610);
constexpr ULONG PR_CONTAINER_CLASS_W = detail::Tag(PT_UNICODE, 0x3613);
constexpr ULONG PR_CONTAINER_CLASS_A = detail::Tag(PT_STRING8, 0x3613);
constexpr ULONG PR_CONTAINER_CLASS = PR_CONTAINER_CLASS_W;
constexpr ULONG PR_ASSOC_CONTENT_COUNT = detail::Tag(PT_LONG, 0x3617);
constexpr ULONG PR_ACL_TABLE = detail::Tag(PT_OBJECT, 0x3FE0);
constexpr ULONG PR_ACL_DATA = detail::Tag(PT_BINARY, 0x3FE0);
constexpr ULONG PR_RULES_TABLE = detail::Tag(PT_OBJECT, 0x3FE1);
constexpr ULONG PR_RULES_DATA = detail::Tag(PT_BINARY, 0x3FE1);

// Messages.
constexpr ULONG PR_EXPIRY_TIME = detail::Tag(PT_SYSTIME, 0x0015);
constexpr ULONG PR_IMPORTANCE = detail::Tag(PT_LONG, 0x0017);
constexpr ULONG PR_MESSAGE_CLASS_W = detail::Tag(PT_UNICODE, 0x001A);
constexpr ULONG PR_MESSAGE_CLASS_A = detail::Tag(PT_STRING8, 0x001A);
constexpr ULONG PR_MESSAGE_CLASS = PR_MESSAGE_CLASS_W;
constexpr ULONG PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED = detail::Tag(PT_BOOLEAN, 0x0023);
constexpr ULONG PR_PRIORITY = detail::Tag(PT_LONG, 0x0026);
constexpr ULONG PR_READ_RECEIPT_REQUESTED = detail::Tag(PT_BOOLEAN, 0x0029);
constexpr ULONG PR_SENSITIVITY = detail::Tag(PT_LONG, 0x0036);
constexpr ULONG PR_SUBJECT_W = detail::Tag(PT_UNICODE, 0x0037);
constexpr ULONG PR_SUBJECT_A = detail::Tag(PT_STRING8, 0x0037);
constexpr ULONG PR_SUBJECT = PR_SUBJECT_W;
constexpr ULONG PR_CLIENT_SUBMIT_TIME = detail::Tag(PT_SYSTIME, 0x0039);
constexpr ULONG PR_SENT_REPRESENTING_SEARCH_KEY = detail::Tag(PT_BINARY, 0x003B);
constexpr ULONG PR_SUBJECT_PREFIX_W = detail::Tag(PT_UNICODE, 0x003D);
constexpr ULONG PR_SUBJECT_PREFIX_A = detail::Tag(PT_STRING8, 0x003D);
constexpr ULONG PR_SUBJECT_PREFIX = PR_SUBJECT_PREFIX_W;
constexpr ULONG PR_RECEIVED_BY_ENTRYID = detail::Tag(PT_BINARY, 0x003F);
constexpr ULONG PR_RECEIVED_BY_NAME_W = detail::Tag(PT_UNICODE, 0x0040);
constexpr ULONG PR_RECEIVED_BY_NAME_A = detail::Tag(PT_STRING8, 0x0040);
constexpr ULONG PR_RECEIVED_BY_NAME = PR_RECEIVED_BY_NAME_W;
constexpr ULONG PR_SENT_REPRESENTING_ENTRYID = detail::Tag(PT_BINARY, 0x0041);
constexpr ULONG PR_SENT_REPRESENTING_NAME_W = detail::Tag(PT_UNICODE, 0x0042);
constexpr ULONG PR_SENT_REPRESENTING_NAME_A = detail::Tag(PT_STRING8, 0x0042);
constexpr ULONG PR_SENT_REPRESENTING_NAME = PR_SENT_REPRESENTING_NAME_W;
constexpr ULONG PR_REPLY_RECIPIENT_ENTRIES = detail::Tag(PT_BINARY, 0x004F);
constexpr ULONG PR_REPLY_RECIPIENT_NAMES_W = detail::Tag(PT_UNICODE, 0x0050);
constexpr ULONG PR_REPLY_RECIPIENT_NAMES_A = detail::Tag(PT_STRING8, 0x0050);
constexpr ULONG PR_REPLY_RECIPIENT_NAMES = PR_REPLY_RECIPIENT_NAMES_W;
constexpr ULONG PR_MESSAGE_TO_ME = detail::Tag(PT_BOOLEAN, 0x0057);
constexpr ULONG PR_MESSAGE_CC_ME = detail::Tag(PT_BOOLEAN, 0x0058);
constexpr ULONG PR_START_DATE = detail::Tag(PT_SYSTIME, 0x0060);
constexpr ULONG PR_END_DATE = detail::Tag(PT_SYSTIME, 0x0061);
constexpr ULONG PR_RESPONSE_REQUESTED = detail::Tag(PT_BOOLEAN, 0x0063);
constexpr ULONG PR_SENT_REPRESENTING_ADDRTYPE_W = detail::Tag(PT_UNICODE, 0x0064);
constexpr ULONG PR_SENT_REPRESENTING_ADDRTYPE_A = detail::Tag(PT_STRING8, 0x0064);
constexpr ULONG PR_SENT_REPRESENTING_ADDRTYPE = PR_SENT_REPRESENTING_ADDRTYPE_W;
constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS_W = detail::Tag(PT_UNICODE, 0x0065);
constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS_A = detail::Tag(PT_STRING8, 0x0065);
constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS = PR_SENT_REPRESENTING_EMAIL_ADDRESS_W;
constexpr ULONG PR_CONVERSATION_TOPIC_W = detail::Tag(PT_UNICODE, 0x0070);
constexpr ULONG PR_CONVERSATION_TOPIC_A = detail::Tag(PT_STRING8, 0x0070);
constexpr ULONG PR_CONVERSATION_TOPIC = PR_CONVERSATION_TOPIC_W;
constexpr ULONG PR_CONVERSATION_INDEX = detail::Tag(PT_BINARY, 0x0071);
constexpr ULONG PR_TRANSPORT_MESSAGE_HEADERS_W = detail::Tag(PT_UNICODE, 0x007D);
constexpr ULONG PR_TRANSPORT_MESSAGE_HEADERS_A = detail::Tag(PT_STRING8, 0x007D);
constexpr ULONG PR_TRANSPORT_MESSAGE_HEADERS = PR_TRANSPORT_MESSAGE_HEADERS_W;
constexpr ULONG PR_RECIPIENT_TYPE = detail::Tag(PT_LONG, 0x0C15);
constexpr ULONG PR_SENDER_ENTRYID = detail::Tag(PT_BINARY, 0x0C19);
constexpr ULONG PR_SENDER_NAME_W = detail::Tag(PT_UNICODE, 0x0C1A);
constexpr ULONG PR_SENDER_NAME_A = detail::Tag(PT_STRING8, 0x0C1A);
constexpr ULONG PR_SENDER_NAME = PR_SENDER_NAME_W;
constexpr ULONG PR_SENDER_SEARCH_KEY = detail::Tag(PT_BINARY, 0x0C1D);
constexpr ULONG PR_SENDER_ADDRTYPE_W = detail::Tag(PT_UNICODE, 0x0C1E);
constexpr ULONG PR_SENDER_ADDRTYPE_A = detail::Tag(PT_STRING8, 0x0C1E);
constexpr ULONG PR_SENDER_ADDRTYPE = PR_SENDER_ADDRTYPE_W;
constexpr ULONG PR_SENDER_EMAIL_ADDRESS_W = detail::Tag(PT_UNICODE, 0x0C1F);
constexpr ULONG PR_SENDER_EMAIL_ADDRESS_A = detail::Tag(PT_STRING8, 0x0C1F);
constexpr ULONG PR_SENDER_EMAIL_ADDRESS = PR_SENDER_EMAIL_ADDRESS_W;
constexpr ULONG PR_SENDER_SMTP_ADDRESS_W = detail::Tag(PT_UNICODE, 0x5D01);
constexpr ULONG PR_SENT_REPRESENTING_SMTP_ADDRESS_W = detail::Tag(PT_UNICODE, 0x5D02);
constexpr ULONG PR_DELETE_AFTER_SUBMIT = detail::Tag(PT_BOOLEAN, 0x0E01);
constexpr ULONG PR_DISPLAY_BCC_W = detail::Tag(PT_UNICODE, 0x0E02);
constexpr ULONG PR_DISPLAY_BCC_A = detail::Tag(PT_STRING8, 0x0E02);
constexpr ULONG PR_DISPLAY_BCC = PR_DISPLAY_BCC_W;
constexpr ULONG PR_DISPLAY_CC_W = detail::Tag(PT_UNICODE, 0x0E03);
constexpr ULONG PR_DISPLAY_CC_A = detail::Tag(PT_STRING8, 0x0E03);
constexpr ULONG PR_DISPLAY_CC = PR_DISPLAY_CC_W;
constexpr ULONG PR_DISPLAY_TO_W = detail::Tag(PT_UNICODE, 0x0E04);
constexpr ULONG PR_DISPLAY_TO_A = detail::Tag(PT_STRING8, 0x0E04);
constexpr ULONG PR_DISPLAY_TO = PR_DISPLAY_TO_W;
constexpr ULONG PR_MESSAGE_DELIVERY_TIME = detail::Tag(PT_SYSTIME, 0x0E06);
constexpr ULONG PR_MESSAGE_FLAGS = detail::Tag(PT_LONG, 0x0E07);
constexpr ULONG PR_MESSAGE_SIZE = detail::Tag(PT_LONG, 0x0E08);
constexpr ULONG PR_MESSAGE_SIZE_EXTENDED = detail::Tag(PT_I8, 0x0E08);
constexpr ULONG PR_SENTMAIL_ENTRYID = detail::Tag(PT_BINARY, 0x0E0A);
constexpr ULONG PR_RESPONSIBILITY = detail::Tag(PT_BOOLEAN, 0x0E0F);
constexpr ULONG PR_MESSAGE_RECIPIENTS = detail::Tag(PT_OBJECT, 0x0E12);
constexpr ULONG PR_MESSAGE_ATTACHMENTS = detail::Tag(PT_OBJECT, 0x0E13);
constexpr ULONG PR_MSG_STATUS = detail::Tag(PT_LONG, 0x0E17);
constexpr ULONG PR_HASATTACH = detail::Tag(PT_BOOLEAN, 0x0E1B);
constexpr ULONG PR_NORMALIZED_SUBJECT_W = detail::Tag(PT_UNICODE, 0x0E1D);
constexpr ULONG PR_NORMALIZED_SUBJECT_A = detail::Tag(PT_STRING8, 0x0E1D);
constexpr ULONG PR_NORMALIZED_SUBJECT = PR_NORMALIZED_SUBJECT_W;
constexpr ULONG PR_RTF_IN_SYNC = detail::Tag(PT_BOOLEAN, 0x0E1F);
constexpr ULONG PR_BODY_W = detail::Tag(PT_UNICODE, 0x1000);
constexpr ULONG PR_BODY_A = detail::Tag(PT_STRING8, 0x1000);
constexpr ULONG PR_BODY = PR_BODY_W;
constexpr ULONG PR_RTF_COMPRESSED = detail::Tag(PT_BINARY, 0x1009);
constexpr ULONG PR_HTML = detail::Tag(PT_BINARY, 0x1013);
constexpr ULONG PR_BODY_HTML_W = detail::Tag(PT_UNICODE, 0x1013);
constexpr ULONG PR_BODY_HTML_A = detail::Tag(PT_STRING8, 0x1013);
constexpr ULONG PR_BODY_HTML = PR_BODY_HTML_W;
constexpr ULONG PR_NATIVE_BODY_INFO = detail::Tag(PT_LONG, 0x1016);
constexpr ULONG PR_INTERNET_MESSAGE_ID_W = detail::Tag(PT_UNICODE, 0x1035);
constexpr ULONG PR_INTERNET_MESSAGE_ID_A = detail::Tag(PT_STRING8, 0x1035);
constexpr ULONG PR_INTERNET_MESSAGE_ID = PR_INTERNET_MESSAGE_ID_W;
constexpr ULONG PR_ICON_INDEX = detail::Tag(PT_LONG, 0x1080);
constexpr ULONG PR_LAST_VERB_EXECUTED = detail::Tag(PT_LONG, 0x1081);
constexpr ULONG PR_FLAG_STATUS = detail::Tag(PT_LONG, 0x1090);
constexpr ULONG PR_FLAG_COMPLETE_TIME = detail::Tag(PT_SYSTIME, 0x1091);
constexpr ULONG PR_FOLLOWUP_ICON = detail::Tag(PT_LONG, 0x1095);
constexpr ULONG PR_TODO_ITEM_FLAGS = detail::Tag(PT_LONG, 0x0E2B);
constexpr ULONG PR_SWAPPED_TODO_STORE = detail::Tag(PT_BINARY, 0x0E2C);
constexpr ULONG PR_SWAPPED_TODO_DATA = detail::Tag(PT_BINARY, 0x0E2D);
constexpr ULONG PR_REPLY_REQUESTED = detail::Tag(PT_BOOLEAN, 0x0C17);
constexpr ULONG PR_REPLY_TIME = detail::Tag(PT_SYSTIME, 0x0030);
constexpr ULONG PR_MESSAGE_LOCALE_ID = detail::Tag(PT_LONG, 0x3F08);
constexpr ULONG PR_INTERNET_CPID = detail::Tag(PT_LONG, 0x3FDE);
constexpr ULONG PR_LAST_MODIFIER_NAME_W = detail::Tag(PT_UNICODE, 0x3FFA);
constexpr ULONG PR_LAST_MODIFIER_NAME_A = detail::Tag(PT_STRING8, 0x3FFA);
constexpr ULONG PR_LAST_MODIFIER_NAME = PR_LAST_MODIFIER_NAME_W;
constexpr ULONG PR_MESSAGE_CODEPAGE = detail::Tag(PT_LONG, 0x3FFD);
constexpr ULONG PR_REPLY_TEMPLATE_ID = detail::Tag(PT_BINARY, 0x65C2);

// Recipients.
constexpr ULONG PR_RECIPIENT_DISPLAY_NAME_W = detail::Tag(PT_UNICODE, 0x5FF6);
constexpr ULONG PR_RECIPIENT_DISPLAY_NAME_A = detail::Tag(PT_STRING8, 0x5FF6);
constexpr ULONG PR_RECIPIENT_DISPLAY_NAME = PR_RECIPIENT_DISPLAY_NAME_W;
constexpr ULONG PR_RECIPIENT_ENTRYID = detail::Tag(PT_BINARY, 0x5FF7);
constexpr ULONG PR_RECIPIENT_FLAGS = detail::Tag(PT_LONG, 0x5FFD);
constexpr ULONG PR_RECIPIENT_TRACK_STATUS = detail::Tag(PT_LONG, 0x5FFF);

// Attachments.
constexpr ULONG PR_ATTACH_SIZE = detail::Tag(PT_LONG, 0x0E20);
constexpr ULONG PR_ATTACH_NUM = detail::Tag(PT_LONG, 0x0E21);
constexpr ULONG PR_ATTACH_DATA_BIN = detail::Tag(PT_BINARY, 0x3701);
constexpr ULONG PR_ATTACH_DATA_OBJ = detail::Tag(PT_OBJECT, 0x3701);
constexpr ULONG PR_ATTACH_ENCODING = detail::Tag(PT_BINARY, 0x3702);
constexpr ULONG PR_ATTACH_EXTENSION_W = detail::Tag(PT_UNICODE, 0x3703);
constexpr ULONG PR_ATTACH_EXTENSION_A = detail::Tag(PT_STRING8, 0x3703);
constexpr ULONG PR_ATTACH_EXTENSION = PR_ATTACH_EXTENSION_W;
constexpr ULONG PR_ATTACH_FILENAME_W = detail::Tag(PT_UNICODE, 0x3704);
constexpr ULONG PR_ATTACH_FILENAME_A = detail::Tag(PT_STRING8, 0x3704);
constexpr ULONG PR_ATTACH_FILENAME = PR_ATTACH_FILENAME_W;
constexpr ULONG PR_ATTACH_METHOD = detail::Tag(PT_LONG, 0x3705);
constexpr ULONG PR_ATTACH_LONG_FILENAME_W = detail::Tag(PT_UNICODE, 0x3707);
constexpr ULONG PR_ATTACH_LONG_FILENAME_A = detail::Tag(PT_STRING8, 0x3707);
constexpr ULONG PR_ATTACH_LONG_FILENAME = PR_ATTACH_LONG_FILENAME_W;
constexpr ULONG PR_ATTACH_PATHNAME_W = detail::Tag(PT_UNICODE, 0x3708);
constexpr ULONG PR_ATTACH_PATHNAME_A = detail::Tag(PT_STRING8, 0x3708);
constexpr ULONG PR_ATTACH_PATHNAME = PR_ATTACH_PATHNAME_W;
constexpr ULONG PR_ATTACH_RENDERING = detail::Tag(PT_BINARY, 0x3709);
constexpr ULONG PR_ATTACH_TAG = detail::Tag(PT_BINARY, 0x370A);
constexpr ULONG PR_RENDERING_POSITION = detail::Tag(PT_LONG, 0x370B);
constexpr ULONG PR_ATTACH_LONG_PATHNAME_W = detail::Tag(PT_UNICODE, 0x370D);
constexpr ULONG PR_ATTACH_LONG_PATHNAME_A = detail::Tag(PT_STRING8, 0x370D);
constexpr ULONG PR_ATTACH_LONG_PATHNAME = PR_ATTACH_LONG_PATHNAME_W;
constexpr ULONG PR_ATTACH_MIME_TAG_W = detail::Tag(PT_UNICODE, 0x370E);
constexpr ULONG PR_ATTACH_MIME_TAG_A = detail::Tag(PT_STRING8, 0x370E);
constexpr ULONG PR_ATTACH_MIME_TAG = PR_ATTACH_MIME_TAG_W;
constexpr ULONG PR_ATTACH_CONTENT_ID_W = detail::Tag(PT_UNICODE, 0x3712);
constexpr ULONG PR_ATTACH_CONTENT_ID_A = detail::Tag(PT_STRING8, 0x3712);
constexpr ULONG PR_ATTACH_CONTENT_ID = PR_ATTACH_CONTENT_ID_W;
constexpr ULONG PR_ATTACH_CONTENT_LOCATION_W = detail::Tag(PT_UNICODE, 0x3713);
constexpr ULONG PR_ATTACH_CONTENT_LOCATION_A = detail::Tag(PT_STRING8, 0x3713);
constexpr ULONG PR_ATTACH_CONTENT_LOCATION = PR_ATTACH_CONTENT_LOCATION_W;
constexpr ULONG PR_ATTACH_FLAGS = detail::Tag(PT_LONG, 0x3714);
constexpr ULONG PR_ATTACHMENT_FLAGS = detail::Tag(PT_LONG, 0x7FFD);
constexpr ULONG PR_ATTACHMENT_HIDDEN = detail::Tag(PT_BOOLEAN, 0x7FFE);
constexpr ULONG PR_ATTACHMENT_CONTACTPHOTO = detail::Tag(PT_BOOLEAN, 0x7FFF);

// Profiles and message services.
constexpr ULONG PR_SERVICE_NAME_W = detail::Tag(PT_UNICODE, 0x3D09);
constexpr ULONG PR_SERVICE_NAME_A = detail::Tag(PT_STRING8, 0x3D09);
constexpr ULONG PR_SERVICE_NAME = PR_SERVICE_NAME_W;
constexpr ULONG PR_SERVICE_DLL_NAME_W = detail::Tag(PT_UNICODE, 0x3D0A);
constexpr ULONG PR_SERVICE_DLL_NAME_A = detail::Tag(PT_STRING8, 0x3D0A);
constexpr ULONG PR_SERVICE_DLL_NAME = PR_SERVICE_DLL_NAME_W;
constexpr ULONG PR_SERVICE_UID = detail::Tag(PT_BINARY, 0x3D0C);
constexpr ULONG PR_SERVICE_EXTRA_UIDS = detail::Tag(PT_BINARY, 0x3D0D);
constexpr ULONG PR_PROFILE_NAME_W = detail::Tag(PT_UNICODE, 0x3D12);
constexpr ULONG PR_PROFILE_NAME_A = detail::Tag(PT_STRING8, 0x3D12);
constexpr ULONG PR_PROFILE_NAME = PR_PROFILE_NAME_W;
// The account's GUID on Exchange stores and profile sections (Outlook 2010 and later).
constexpr ULONG PR_EMSMDB_SECTION_UID = detail::Tag(PT_BINARY, 0x3D15);
constexpr ULONG PR_IDENTITY_DISPLAY_W = detail::Tag(PT_UNICODE, 0x3E00);
constexpr ULONG PR_IDENTITY_DISPLAY_A = detail::Tag(PT_STRING8, 0x3E00);
constexpr ULONG PR_IDENTITY_DISPLAY = PR_IDENTITY_DISPLAY_W;
constexpr ULONG PR_IDENTITY_ENTRYID = detail::Tag(PT_BINARY, 0x3E01);
constexpr ULONG PR_RESOURCE_METHODS = detail::Tag(PT_LONG, 0x3E02);
constexpr ULONG PR_RESOURCE_TYPE = detail::Tag(PT_LONG, 0x3E03);
constexpr ULONG PR_STATUS_CODE = detail::Tag(PT_LONG, 0x3E04);
constexpr ULONG PR_IDENTITY_SEARCH_KEY = detail::Tag(PT_BINARY, 0x3E05);
constexpr ULONG PR_OWN_STORE_ENTRYID = detail::Tag(PT_BINARY, 0x3E06);
constexpr ULONG PR_PROFILE_CONFIG_FLAGS = detail::Tag(PT_LONG, 0x6601);
// PR_PROFILE_CONFIG_FLAGS: which stores of an Exchange account are kept in the offline cache.
constexpr ULONG CONFIG_OST_CACHE_PRIVATE = 0x00000180;
constexpr ULONG CONFIG_OST_CACHE_PUBLIC = 0x00000400;
constexpr ULONG CONFIG_OST_CACHE_DELEGATE_PIM = 0x00000800;
// 8-bit only (edkmdb.h).
constexpr ULONG PR_PROFILE_HOME_SERVER = detail::Tag(PT_STRING8, 0x6602);
constexpr ULONG PR_PROFILE_USER = detail::Tag(PT_STRING8, 0x6603);
constexpr ULONG PR_PROFILE_OPEN_FLAGS = detail::Tag(PT_LONG, 0x6609);
constexpr ULONG PR_PROFILE_TYPE = detail::Tag(PT_LONG, 0x660A);
constexpr ULONG PR_PROFILE_MAILBOX = detail::Tag(PT_STRING8, 0x660B);
constexpr ULONG PR_PROFILE_SERVER = detail::Tag(PT_STRING8, 0x660C);
constexpr ULONG PR_PROFILE_OFFLINE_STORE_PATH_W = detail::Tag(PT_UNICODE, 0x6610);
constexpr ULONG PR_PROFILE_OFFLINE_STORE_PATH_A = detail::Tag(PT_STRING8, 0x6610);
constexpr ULONG PR_PROFILE_OFFLINE_STORE_PATH = PR_PROFILE_OFFLINE_STORE_PATH_W;
constexpr ULONG PR_PROFILE_USER_SMTP_EMAIL_ADDRESS_W = detail::Tag(PT_UNICODE, 0x6641);
// CreateStoreEntryID2 input (edkmdb.h); 8-bit only.
constexpr ULONG PR_FORCE_USE_ENTRYID_SERVER = detail::Tag(PT_BOOLEAN, 0x7CFE);
constexpr ULONG PR_PROFILE_MDB_DN = detail::Tag(PT_STRING8, 0x7CFF);
constexpr ULONG PR_DEFAULT_PROFILE = detail::Tag(PT_BOOLEAN, 0x3D04);

// ACL table (MS-OXCPERM).
constexpr ULONG PR_MEMBER_ID = detail::Tag(PT_I8, 0x6671);
constexpr ULONG PR_MEMBER_NAME_W = detail::Tag(PT_UNICODE, 0x6672);
constexpr ULONG PR_MEMBER_NAME_A = detail::Tag(PT_STRING8, 0x6672);
constexpr ULONG PR_MEMBER_NAME = PR_MEMBER_NAME_W;
constexpr ULONG PR_MEMBER_RIGHTS = detail::Tag(PT_LONG, 0x6673);
constexpr ULONG PR_MEMBER_ENTRYID = PR_ENTRYID;

// Rules table (MS-OXORULE).
constexpr ULONG PR_RULE_ID = detail::Tag(PT_I8, 0x6674);
constexpr ULONG PR_RULE_IDS = detail::Tag(PT_BINARY, 0x6675);
constexpr ULONG PR_RULE_SEQUENCE = detail::Tag(PT_LONG, 0x6676);
constexpr ULONG PR_RULE_STATE = detail::Tag(PT_LONG, 0x6677);
constexpr ULONG PR_RULE_USER_FLAGS = detail::Tag(PT_LONG, 0x6678);
constexpr ULONG PR_RULE_CONDITION = detail::Tag(PT_SRESTRICTION, 0x6679);
constexpr ULONG PR_RULE_ACTIONS = detail::Tag(PT_ACTIONS, 0x6680);
constexpr ULONG PR_RULE_PROVIDER_W = detail::Tag(PT_UNICODE, 0x6681);
constexpr ULONG PR_RULE_PROVIDER_A = detail::Tag(PT_STRING8, 0x6681);
constexpr ULONG PR_RULE_PROVIDER = PR_RULE_PROVIDER_W;
constexpr ULONG PR_RULE_NAME_W = detail::Tag(PT_UNICODE, 0x6682);
constexpr ULONG PR_RULE_NAME_A = detail::Tag(PT_STRING8, 0x6682);
constexpr ULONG PR_RULE_NAME = PR_RULE_NAME_W;
constexpr ULONG PR_RULE_LEVEL = detail::Tag(PT_LONG, 0x6683);
constexpr ULONG PR_RULE_PROVIDER_DATA = detail::Tag(PT_BINARY, 0x6684);

// Recipient rows (MS-OXPROPS, MS-OXOCAL).
constexpr ULONG PR_7BIT_DISPLAY_NAME_W = detail::Tag(PT_UNICODE, 0x39FF);
constexpr ULONG PR_DISPLAY_TYPE_EX = detail::Tag(PT_LONG, 0x3905);
constexpr ULONG PR_SEND_INTERNET_ENCODING = detail::Tag(PT_LONG, 0x3A71);
constexpr ULONG PR_RECIPIENT_TRACKSTATUS = detail::Tag(PT_LONG, 0x5FFF);
constexpr ULONG PR_RECIPIENT_TRACKSTATUS_TIME = detail::Tag(PT_SYSTIME, 0x5FFB);
constexpr ULONG PR_RECIPIENT_PROPOSED = detail::Tag(PT_BOOLEAN, 0x5FE1);
constexpr ULONG PR_RECIPIENT_PROPOSEDSTARTTIME = detail::Tag(PT_SYSTIME, 0x5FE3);
constexpr ULONG PR_RECIPIENT_PROPOSEDENDTIME = detail::Tag(PT_SYSTIME, 0x5FE4);
// PR_RECIPIENT_FLAGS bits.
constexpr ULONG recipSendable = 0x00000001;
constexpr ULONG recipOrganizer = 0x00000002;

// Spot checks of the tag arithmetic against published tag values.
static_assert(PR_NULL == 0x00000001);
static_assert(PR_ENTRYID == 0x0FFF0102);
static_assert(PR_DISPLAY_NAME == 0x3001001F && PR_DISPLAY_NAME_A == 0x3001001E);
static_assert(PR_ADDITIONAL_REN_ENTRYIDS == 0x36D81102);
static_assert(PR_OOF_STATE == 0x661D000B);
static_assert(PR_ACL_TABLE == 0x3FE0000D && PR_RULES_TABLE == 0x3FE1000D);
static_assert(PR_MEMBER_ID == 0x66710014);
static_assert(PR_RULE_CONDITION == 0x667900FD && PR_RULE_ACTIONS == 0x668000FE);
static_assert(PR_EMSMDB_SECTION_UID == 0x3D150102);
static_assert(rightsAll == 0x000005FB);
static_assert(PR_RECIPIENT_TRACKSTATUS_TIME == 0x5FFB0040 && PR_RECIPIENT_PROPOSED == 0x5FE1000B);
static_assert(OP_MARK_AS_READ == 0x0B && OP_TAG == 0x09);

// ---- Layout checks (x64) ----------------------------------------------------------------------
static_assert(sizeof(void*) == 8, "these declarations describe the 64-bit MAPI layouts");
static_assert(sizeof(MAPIUID) == 16);
static_assert(sizeof(ENTRYID) == 5 && offsetof(ENTRYID, ab) == 4);
static_assert(sizeof(SBinary) == 16 && offsetof(SBinary, lpb) == 8);
static_assert(sizeof(SBinaryArray) == 16 && offsetof(SBinaryArray, lpbin) == 8);
static_assert(sizeof(SWStringArray) == 16 && sizeof(SLargeIntegerArray) == 16);
static_assert(sizeof(_PV) == 16 && alignof(_PV) == 8);
static_assert(sizeof(SPropValue) == 24 && offsetof(SPropValue, dwAlignPad) == 4 && offsetof(SPropValue, Value) == 8);
static_assert(sizeof(SPropTagArray) == 8 && offsetof(SPropTagArray, aulPropTag) == 4);
static_assert(sizeof(SPropProblem) == 12 && offsetof(SPropProblem, scode) == 8);
static_assert(sizeof(SPropProblemArray) == 16 && offsetof(SPropProblemArray, aProblem) == 4);
static_assert(sizeof(FlagList) == 8 && offsetof(FlagList, ulFlag) == 4);
static_assert(sizeof(SRow) == 16 && offsetof(SRow, cValues) == 4 && offsetof(SRow, lpProps) == 8);
static_assert(sizeof(SRowSet) == 24 && offsetof(SRowSet, aRow) == 8);
static_assert(sizeof(SSortOrder) == 8 && offsetof(SSortOrder, ulOrder) == 4);
static_assert(sizeof(SSortOrderSet) == 20 && offsetof(SSortOrderSet, cExpanded) == 8 &&
              offsetof(SSortOrderSet, aSort) == 12);
static_assert(sizeof(SPropertyRestriction) == 16 && offsetof(SPropertyRestriction, lpProp) == 8);
static_assert(sizeof(SContentRestriction) == 16 && offsetof(SContentRestriction, lpProp) == 8);
static_assert(sizeof(SCommentRestriction) == 24 && offsetof(SCommentRestriction, lpRes) == 8 &&
              offsetof(SCommentRestriction, lpProp) == 16);
static_assert(sizeof(SAndRestriction) == 16 && offsetof(SAndRestriction, lpRes) == 8);
static_assert(sizeof(SCountRestriction) == 16 && offsetof(SCountRestriction, lpRes) == 8);
static_assert(sizeof(SBitMaskRestriction) == 12 && sizeof(SComparePropsRestriction) == 12);
static_assert(sizeof(SRestriction) == 32 && offsetof(SRestriction, res) == 8);
static_assert(sizeof(ADRENTRY) == 16 && offsetof(ADRENTRY, rgPropVals) == 8);
static_assert(sizeof(ADRLIST) == 24 && offsetof(ADRLIST, aEntries) == 8);
static_assert(sizeof(ROWENTRY) == 16 && offsetof(ROWENTRY, rgPropVals) == 8);
static_assert(sizeof(ROWLIST) == 24 && offsetof(ROWLIST, aEntries) == 8);
static_assert(sizeof(ACTTYPE) == 4);
static_assert(sizeof(ACTION::MoveCopyData) == 32 && sizeof(ACTION::ReplyData) == 32);
static_assert(sizeof(ACTION) == 64 && offsetof(ACTION, lpRes) == 8 && offsetof(ACTION, lpPropTagArray) == 16 &&
              offsetof(ACTION, ulFlags) == 24 && offsetof(ACTION, actMoveCopy) == 32 &&
              offsetof(ACTION, propTag) == 32);
static_assert(sizeof(ACTIONS) == 16 && offsetof(ACTIONS, lpAction) == 8);
static_assert(sizeof(MAPIERROR) == 32 && offsetof(MAPIERROR, lpszError) == 8 &&
              offsetof(MAPIERROR, lpszComponent) == 16 && offsetof(MAPIERROR, ulLowLevelError) == 24 &&
              offsetof(MAPIERROR, ulContext) == 28);
static_assert(sizeof(MAPINAMEID) == 24 && offsetof(MAPINAMEID, ulKind) == 8 && offsetof(MAPINAMEID, Kind) == 16);
static_assert(sizeof(ERROR_NOTIFICATION) == 32 && offsetof(ERROR_NOTIFICATION, lpMAPIError) == 24);
static_assert(sizeof(NEWMAIL_NOTIFICATION) == 56 && offsetof(NEWMAIL_NOTIFICATION, lpszMessageClass) == 40 &&
              offsetof(NEWMAIL_NOTIFICATION, ulMessageFlags) == 48);
static_assert(sizeof(OBJECT_NOTIFICATION) == 72 && offsetof(OBJECT_NOTIFICATION, ulObjType) == 16 &&
              offsetof(OBJECT_NOTIFICATION, lpPropTagArray) == 64);
static_assert(sizeof(TABLE_NOTIFICATION) == 80 && offsetof(TABLE_NOTIFICATION, propIndex) == 8 &&
              offsetof(TABLE_NOTIFICATION, propPrior) == 32 && offsetof(TABLE_NOTIFICATION, row) == 56 &&
              offsetof(TABLE_NOTIFICATION, ulPad) == 72);
static_assert(sizeof(EXTENDED_NOTIFICATION) == 16 && sizeof(STATUS_OBJECT_NOTIFICATION) == 32);
static_assert(sizeof(NOTIFICATION) == 88 && offsetof(NOTIFICATION, info) == 8);
static_assert(sizeof(MAPIINIT_0) == 8);
static_assert(sizeof(ADRPARM) == 136 && offsetof(ADRPARM, lppszDestTitles) == 104 &&
              offsetof(ADRPARM, lpHierRestriction) == 128);
static_assert(sizeof(SMAPIVerb) == 32 && sizeof(SMAPIVerbArray) == 40 && offsetof(SMAPIVerbArray, aMAPIVerb) == 8);
static_assert(sizeof(SMessageClassArray) == 16 && sizeof(SMAPIFormInfoArray) == 16);
static_assert(sizeof(FORMPRINTSETUP) == 32);
// ==== END MAPI DECLARATIONS ====

// ---- Run-time binding -------------------------------------------------------------------------
// Each function below has the signature of the published MAPI function of the same name. On first
// use the MAPI library is located and loaded; the export is looked up by its plain name. When the
// library or the export is missing, the function answers with MAPI_E_CALL_FAILED (0x80004005), a
// null result or FALSE, and interface out-parameters are null.

HRESULT MAPIInitialize(LPVOID lpMapiInit);
// lpszProfileName and lpszPassword are wide strings when ulFlags has MAPI_UNICODE.
HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG ulFlags,
                    IMAPISession** lppSession);
SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
ULONG MAPIFreeBuffer(LPVOID lpBuffer);
HRESULT MAPIAdminProfiles(ULONG ulFlags, IProfAdmin** lppProfAdmin);
void MAPIUninitialize();
HRESULT HrQueryAllRows(IMAPITable* lpTable, SPropTagArray* lpPropTags, SRestriction* lpRestriction,
                       SSortOrderSet* lpSortOrderSet, LONG crowsMax, SRowSet** lppRows);
void FreePadrlist(ADRLIST* lpAdrlist);
void FreeProws(SRowSet* lpRows);
SCODE ScDupPropset(int cValues, SPropValue* lpPropArray, ALLOCATEBUFFER* lpAllocateBuffer, SPropValue** lppPropArray);
SCODE ScCountProps(int cValues, SPropValue* lpPropArray, ULONG* pcb);
SCODE ScCopyProps(int cValues, SPropValue* lpPropArray, LPVOID lpvDst, ULONG* pcb);
HRESULT MAPIOpenFormMgr(IMAPISession* pSession, IMAPIFormMgr** ppmgr);
SCODE OpenIMsgOnIStg(MSGSESS* lpMsgSess, ALLOCATEBUFFER* lpAllocateBuffer, ALLOCATEMORE* lpAllocateMore,
                     FREEBUFFER* lpFreeBuffer, IMalloc* lpMalloc, LPVOID lpMapiSup, IStorage* lpStg,
                     MSGCALLRELEASE* lpfMsgCallRelease, ULONG ulCallerData, ULONG ulFlags, IMessage** lppMsg);
HRESULT WrapCompressedRTFStream(IStream* lpCompressedRTFStream, ULONG ulFlags, IStream** lpUncompressedRTFStream);
HRESULT HrGetOneProp(IMAPIProp* lpMapiProp, ULONG ulPropTag, SPropValue** lppProp);
IMalloc* MAPIGetDefaultMalloc();
HRESULT RTFSync(IMessage* lpMessage, ULONG ulFlags, BOOL* lpfMessageUpdated);
HRESULT HrThisThreadAdviseSink(IMAPIAdviseSink* lpAdviseSink, IMAPIAdviseSink** lppAdviseSink);
SCODE PropCopyMore(SPropValue* lpSPropValueDest, SPropValue* lpSPropValueSrc, ALLOCATEMORE* lpfAllocMore,
                   LPVOID lpvObject);
BOOL FPropExists(IMAPIProp* lpMapiProp, ULONG ulPropTag);
SPropValue* PpropFindProp(SPropValue* lpPropArray, ULONG cValues, ULONG ulPropTag);
HRESULT HrGetGALFromEmsmdbUID(IMAPISession* lpMAPISession, IAddrBook* lpAddrBook, MAPIUID* lpEmsmdbUID, ULONG* lpcbeid,
                              ENTRYID** lppeid);

}  // namespace Corvane::MAPI

namespace Corvane {

// A snapshot of the loader's process-wide state.
struct TMAPILoadInfo {
  bool Attempted = false;   // a load attempt has been made
  bool Loaded = false;      // the MAPI library is loaded
  std::wstring ModulePath;  // the name or path last given to LoadLibrary
  DWORD LastError = 0;      // GetLastError of the last failed LoadLibrary, 0 after success
};

// Makes the one load attempt if none was made yet. Never raises; the outcome is in the state.
void EnsureMAPILoaded();
// EnsureMAPILoaded, then whether the MAPI library is loaded.
bool IsMAPILoaded();
// The loader's state; does not trigger loading.
TMAPILoadInfo GetMAPILoadInfo();
// Forgets a failed attempt so that the next use searches again. A loaded library is never reset.
void ResetMAPILoader();

}  // namespace Corvane
