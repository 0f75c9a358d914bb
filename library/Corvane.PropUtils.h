// One-property reads and writes on an IMAPIProp, the code pages of an object's 8-bit text, the
// repair of text a non-Unicode store decoded with the wrong code page, and stream reads of values
// too large for GetProps.
#pragma once

#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.Value.h"

#include <string>
#include <vector>

namespace Corvane {

// A broken answer of a MAPI provider that the library cannot go on with. The message reads
// "<what> (<unit>, line <n>)".
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::wstring& AText, const wchar_t* AUnit, int ALine);
  std::wstring ClassName() const override { return L"EAssertionFailed"; }
};

// ---- Code pages and 8-bit text ----------------------------------------------------------------
// Whether the object (a store, or an address-book container) takes Unicode text; false for null.
bool SupportsUnicode(MAPI::IMAPIProp* AObject);
// The code-page facts of one object, read in one GetProps on first use and kept, so that the
// values of one object cost one read however many of them are 8-bit text: whether its store keeps
// 8-bit text, PR_MESSAGE_CODEPAGE (normalized: the ANSI code page when absent or unusable) and
// PR_INTERNET_CPID (0 when absent). A null object has those defaults.
class TCodePageFacts {
 public:
  explicit TCodePageFacts(MAPI::IMAPIProp* AObject) : FObject(AObject) {}
  MAPI::IMAPIProp* GetProp() const { return FObject; }
  bool GetEightBitStore();
  uint32_t GetMessageCodePage();
  uint32_t GetInternetCodePage();
  // The code page to re-decode Unicode values with, or 0 when they need none.
  uint32_t GetRedecodeCodePage();

 private:
  void Read();

  MAPI::IMAPIProp* FObject;
  bool FRead = false;
  bool FEightBitStore = false;
  uint32_t FMessageCodePage = 0;
  uint32_t FInternetCodePage = 0;
};

// PR_MESSAGE_CODEPAGE of one object, normalized.
uint32_t MessageCodePage(MAPI::IMAPIProp* AObject);
// NUL-terminated 8-bit text of the object's property ATag as UTF-16 (the HTML body by its
// body code page, everything else by the message code page).
std::wstring DecodeAnsiProp(TCodePageFacts& AFacts, ULONG ATag, const char* AText);
// Rebuilds text that an 8-bit store decoded with ADecodedWith when the property's own code page
// differs. True when AText was replaced.
bool RepairUnicodeText(TCodePageFacts& AFacts, ULONG ATag, uint32_t ADecodedWith, std::wstring& AText);
// Replaces the PT_UNICODE and PT_MV_UNICODE values of a GetProps answer (AValues, a MAPI root)
// with their 8-bit forms decoded with ACodePage; the new texts are linked to AValues.
void RedecodeUnicodeProps(MAPI::IMAPIProp* AObject, MAPI::SPropValue* AValues, ULONG ACount, uint32_t ACodePage);

// ---- Streams ----------------------------------------------------------------------------------
// Appends the whole stream, from its start, to ADestination in blocks of 8192 bytes.
void ReadStreamToEnd(IStream* AStream, TBytes& ADestination);
// Reads a PT_STRING8, PT_UNICODE or PT_BINARY property through OpenProperty(IID_IStream): its own
// type first (unless ASkipOwnType), then the other two widths. ATagRead: the tag that opened.
bool ReadPropStream(MAPI::IMAPIProp* AObject, ULONG ATag, bool ASkipOwnType, ULONG& ATagRead, TBytes& ABytes);

// ---- HRESULT-level reads and writes (raise only on a broken GetProps answer or refused memory) --
HRESULT HrReadPropBoolean(MAPI::IMAPIProp* AObject, ULONG ATag, bool& AValue);
HRESULT HrReadPropLong(MAPI::IMAPIProp* AObject, ULONG ATag, LONG& AValue);
// The 8 bytes of the value (FILETIME, 64-bit integer).
HRESULT HrReadProp64(MAPI::IMAPIProp* AObject, ULONG ATag, uint64_t& AValue);
// ABlock: a MAPI root block of ACount bytes (null on failure).
HRESULT HrReadPropBinary(MAPI::IMAPIProp* AObject, ULONG ATag, ULONG& ACount, TMAPIBuffer<uint8_t>& ABlock);
// The text in the width the object gives (PROP_TYPE(ATagRead)), with its terminator; ACount in
// bytes. Falls back to the other width and to a stream for text too large for GetProps.
HRESULT HrReadPropString(MAPI::IMAPIProp* AObject, ULONG ATag, ULONG& ATagRead, ULONG& ACount,
                         TMAPIBuffer<uint8_t>& ABlock);
// SetProps; a problem's failure scode when the call itself succeeded.
HRESULT HrWriteProps(MAPI::IMAPIProp* AObject, ULONG ACount, MAPI::SPropValue* AValues);
HRESULT HrWritePropLong(MAPI::IMAPIProp* AObject, ULONG ATag, LONG AValue);
HRESULT HrWritePropBoolean(MAPI::IMAPIProp* AObject, ULONG ATag, bool AValue);
HRESULT HrWritePropBinary(MAPI::IMAPIProp* AObject, ULONG ATag, ULONG ACount, const void* ABytes);
HRESULT HrWritePropPointer(MAPI::IMAPIProp* AObject, ULONG ATag, const void* APointer);
HRESULT HrWriteProp64(MAPI::IMAPIProp* AObject, ULONG ATag, uint64_t AValue);

// ---- Typed reads: a missing property gives the default; a wrong tag type or a null object raises
// EMAPIError(E_INVALIDARG); every other failure raises EMAPIError from the object. -------------
bool ReadPropBoolean(MAPI::IMAPIProp* AObject, ULONG ATag);                          // PT_BOOLEAN
LONG ReadPropInteger(MAPI::IMAPIProp* AObject, ULONG ATag);                          // PT_LONG, PT_I2
bool TryReadPropInteger(MAPI::IMAPIProp* AObject, ULONG ATag, LONG& AValue);         // PT_LONG, PT_I2
int64_t ReadPropInt64(MAPI::IMAPIProp* AObject, ULONG ATag);                         // PT_I2, PT_LONG, PT_I8
double ReadPropDouble(MAPI::IMAPIProp* AObject, ULONG ATag);                         // PT_DOUBLE, PT_APPTIME
float ReadPropSingle(MAPI::IMAPIProp* AObject, ULONG ATag);                          // PT_R4
TCurrency ReadPropCurrency(MAPI::IMAPIProp* AObject, ULONG ATag);                    // PT_CURRENCY
TDateTime ReadPropDateTime(MAPI::IMAPIProp* AObject, ULONG ATag);                    // PT_APPTIME, PT_SYSTIME
TDateTime ReadPropSysTime(MAPI::IMAPIProp* AObject, ULONG ATag, bool AUseTimeKind);  // PT_SYSTIME
GUID ReadPropGUID(MAPI::IMAPIProp* AObject, ULONG ATag);                             // PT_CLSID
TBytes ReadPropBytes(MAPI::IMAPIProp* AObject, ULONG ATag);                          // PT_BINARY
std::wstring ReadPropString(MAPI::IMAPIProp* AObject, ULONG ATag);                   // any: the width is chosen
// PT_MV_BINARY; any failure gives an empty array.
std::vector<TBytes> ReadPropMVBytes(MAPI::IMAPIProp* AObject, ULONG ATag);
// PT_MV_LONG; false for a missing property and for any failure.
bool ReadPropMVInteger(MAPI::IMAPIProp* AObject, ULONG ATag, std::vector<LONG>& AValues);
// PT_MV_STRING8, PT_MV_UNICODE; the strings are appended. False when absent or not readable.
bool ReadPropMVStrings(MAPI::IMAPIProp* AObject, ULONG ATag, std::vector<std::wstring>& AStrings);

// ---- Typed writes: the same type rule; a failure raises EMAPIError from the object. ----------
void WritePropInteger(MAPI::IMAPIProp* AObject, ULONG ATag, LONG AValue);        // PT_LONG
void WritePropBoolean(MAPI::IMAPIProp* AObject, ULONG ATag, bool AValue);        // PT_BOOLEAN
void WritePropInt64(MAPI::IMAPIProp* AObject, ULONG ATag, int64_t AValue);       // PT_I8
void WritePropDouble(MAPI::IMAPIProp* AObject, ULONG ATag, double AValue);       // PT_DOUBLE, PT_APPTIME
void WritePropSingle(MAPI::IMAPIProp* AObject, ULONG ATag, float AValue);        // PT_R4
void WritePropCurrency(MAPI::IMAPIProp* AObject, ULONG ATag, TCurrency AValue);  // PT_CURRENCY
void WritePropDateTime(MAPI::IMAPIProp* AObject, ULONG ATag, TDateTime AValue);  // PT_SYSTIME, PT_APPTIME
void WritePropSysTime(MAPI::IMAPIProp* AObject, ULONG ATag, TDateTime AValue, bool AUseTimeKind);  // PT_SYSTIME
void WritePropGUID(MAPI::IMAPIProp* AObject, ULONG ATag, const GUID& AValue);                      // PT_CLSID
void WritePropBytes(MAPI::IMAPIProp* AObject, ULONG ATag, const TBytes& AValue);                   // PT_BINARY
// PT_STRING8 (the ANSI code page) or PT_UNICODE; a provider that refuses Unicode text
// (MAPI_E_BAD_CHARWIDTH) gets the 8-bit form.
void WritePropString(MAPI::IMAPIProp* AObject, ULONG ATag, const std::wstring& AValue);
void WritePropMVInteger(MAPI::IMAPIProp* AObject, ULONG ATag, const std::vector<LONG>& AValues);  // PT_MV_LONG
void WritePropMVBytes(MAPI::IMAPIProp* AObject, ULONG ATag, const std::vector<TBytes>& AValues);  // PT_MV_BINARY
// PT_MV_STRING8 or PT_MV_UNICODE, with the same fallback as WritePropString.
void WritePropMVStrings(MAPI::IMAPIProp* AObject, ULONG ATag, const std::vector<std::wstring>& AValues);

}  // namespace Corvane
