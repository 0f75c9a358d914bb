// GetLastError, the call log and injected faults of IMAPIProp.
#include "SimProp.h"

using namespace SimProp;

namespace {

// A failing call and what GetLastError then says about it.
struct TErrorCase {
  const char* Name;
  HRESULT (*Call)(IMAPIProp*);
  HRESULT Expected;
  const wchar_t* Text;
};
void PrintTo(const TErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class LastError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(LastError, SaysWhatFailedInEitherWidth) {
  const TErrorCase& c = GetParam();
  const TCom<IMAPIProp> prop = NewProp(FreshStore(), MAPISIM_PROP_READONLY);
  ASSERT_EQ(c.Call(prop.get()), c.Expected);
  LPMAPIERROR error = nullptr;
  ASSERT_EQ(prop->GetLastError(c.Expected, MAPI_UNICODE, &error), S_OK);
  TBuffer<MAPIERROR> wide(error);
  ASSERT_NE(error, nullptr);
  const std::wstring text = reinterpret_cast<const wchar_t*>(error->lpszError);
  EXPECT_NE(text.find(c.Text), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(error->lpszComponent)), L"MAPI simulator (mapisim)");
  ASSERT_EQ(prop->GetLastError(c.Expected, 0, &error), S_OK);
  TBuffer<MAPIERROR> narrow(error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(error->lpszError)), Narrow(text));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(error->lpszComponent)), "MAPI simulator (mapisim)");
  // Nothing is known about another result.
  ASSERT_EQ(prop->GetLastError(MAPI_E_CALL_FAILED, 0, &error), S_OK);
  EXPECT_EQ(error, nullptr);
}

const TErrorCase kErrorCases[] = {
    {"ReadOnlySetProps",
     [](IMAPIProp* p) {
       SPropValue v = Long(PR_IMPORTANCE, 1);
       return p->SetProps(1, &v, nullptr);
     },
     E_ACCESSDENIED, L"IMAPIProp::SetProps: the object is read-only"},
    {"MissingValues",
     [](IMAPIProp* p) {
       TTags tags{PR_SUBJECT_W, PR_OBJECT_TYPE, PR_BODY_W};
       ULONG count = 0;
       LPSPropValue values = nullptr;
       const HRESULT hr = p->GetProps(tags.get(), 0, &count, &values);
       MAPIFreeBuffer(values);
       return hr;
     },
     MAPI_W_ERRORS_RETURNED, L"IMAPIProp::GetProps: 2 of 3 properties could not be returned"},
    {"StreamOnALong",
     [](IMAPIProp* p) {
       IUnknown* stream = nullptr;
       return p->OpenProperty(PR_OBJECT_TYPE, &IID_IStream, 0, 0, &stream);
     },
     MAPI_E_NO_SUPPORT, L"IMAPIProp::OpenProperty: only binary, string and object properties open as streams"},
    {"UnknownName",
     [](IMAPIProp* p) {
       GUID guid = kPSTest;
       MAPINAMEID name{&guid, MNID_ID, {}};
       LPMAPINAMEID names[] = {&name};
       LPSPropTagArray tags = nullptr;
       const HRESULT hr = p->GetIDsFromNames(1, names, 0, &tags);
       MAPIFreeBuffer(tags);
       return hr;
     },
     MAPI_W_ERRORS_RETURNED, L"IMAPIProp::GetIDsFromNames: 1 of 1 names are not mapped"},
};

INSTANTIATE_TEST_SUITE_P(IMAPIProp, LastError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CallLog, RecordsEveryMethodWithItsFlagsDetailAndResult) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  MAPISimCallLogClear();
  TTags tags{PR_SUBJECT_W, PR_OBJECT_TYPE};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(prop->GetProps(tags.get(), MAPI_UNICODE, &count, &values), MAPI_W_ERRORS_RETURNED);
  MAPIFreeBuffer(values);
  ASSERT_EQ(prop->SaveChanges(KEEP_OPEN_READONLY), S_OK);
  std::vector<MAPISimCall> calls;
  for (uint32_t i = 0; i < MAPISimCallLogCount(); ++i) {
    MAPISimCall call{};
    call.cbSize = sizeof call;
    ASSERT_EQ(MAPISimCallLogEntry(i, &call), S_OK);
    if (std::wcsncmp(call.method, L"IMAPIProp::", 11) == 0) calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_STREQ(calls[0].method, L"IMAPIProp::GetProps");
  EXPECT_EQ(calls[0].ulFlags, static_cast<ULONG>(MAPI_UNICODE));
  EXPECT_EQ(calls[0].hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_STREQ(calls[0].detail, L"tags=2 errors=1");
  EXPECT_STREQ(calls[1].method, L"IMAPIProp::SaveChanges");
  EXPECT_EQ(calls[1].ulFlags, static_cast<ULONG>(KEEP_OPEN_READONLY));
  EXPECT_EQ(calls[1].hr, S_OK);
}

// Each method takes a fault injected under its own name, once.
struct TFaultCase {
  const wchar_t* Method;
  HRESULT (*Call)(IMAPIProp*);
};
void PrintTo(const TFaultCase& ACase, std::ostream* AOut) { *AOut << Narrow(ACase.Method); }

class Fault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(Fault, IsTakenByTheNextCallOnly) {
  const TCom<IMAPIProp> prop = NewProp(FreshStore());
  ASSERT_TRUE(Set(prop.get(), {Wide(PR_SUBJECT_W, L"s")}).empty());
  ASSERT_EQ(MAPISimInjectFault(GetParam().Method, MAPI_E_BUSY), S_OK);
  EXPECT_EQ(GetParam().Call(prop.get()), MAPI_E_BUSY);
  EXPECT_TRUE(SUCCEEDED(GetParam().Call(prop.get())));
}

const TFaultCase kFaultCases[] = {
    {L"IMAPIProp::GetProps",
     [](IMAPIProp* p) {
       TTags tags{PR_SUBJECT_W};
       ULONG count = 0;
       LPSPropValue values = nullptr;
       const HRESULT hr = p->GetProps(tags.get(), 0, &count, &values);
       MAPIFreeBuffer(values);
       return hr;
     }},
    {L"IMAPIProp::GetPropList",
     [](IMAPIProp* p) {
       LPSPropTagArray tags = nullptr;
       const HRESULT hr = p->GetPropList(0, &tags);
       MAPIFreeBuffer(tags);
       return hr;
     }},
    {L"IMAPIProp::SetProps",
     [](IMAPIProp* p) {
       SPropValue v = Long(PR_IMPORTANCE, 1);
       return p->SetProps(1, &v, nullptr);
     }},
    {L"IMAPIProp::DeleteProps",
     [](IMAPIProp* p) {
       TTags tags{PR_IMPORTANCE};
       return p->DeleteProps(tags.get(), nullptr);
     }},
    {L"IMAPIProp::SaveChanges", [](IMAPIProp* p) { return p->SaveChanges(KEEP_OPEN_READWRITE); }},
    {L"IMAPIProp::OpenProperty",
     [](IMAPIProp* p) {
       IUnknown* stream = nullptr;
       const HRESULT hr = p->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, 0, &stream);
       if (stream) stream->Release();
       return hr;
     }},
    {L"IMAPIProp::GetIDsFromNames",
     [](IMAPIProp* p) {
       LPSPropTagArray tags = nullptr;
       const HRESULT hr = p->GetIDsFromNames(0, nullptr, 0, &tags);
       MAPIFreeBuffer(tags);
       return hr;
     }},
    {L"IMAPIProp::GetNamesFromIDs",
     [](IMAPIProp* p) {
       TTags tags{PR_SUBJECT_W};
       LPSPropTagArray asked = tags.get();
       ULONG count = 0;
       LPMAPINAMEID* names = nullptr;
       const HRESULT hr = p->GetNamesFromIDs(&asked, nullptr, 0, &count, &names);
       MAPIFreeBuffer(names);
       return hr;
     }},
    {L"IMAPIProp::GetLastError",
     [](IMAPIProp* p) {
       LPMAPIERROR error = nullptr;
       const HRESULT hr = p->GetLastError(MAPI_E_NOT_FOUND, 0, &error);
       MAPIFreeBuffer(error);
       return hr;
     }},
};

INSTANTIATE_TEST_SUITE_P(IMAPIProp, Fault, ::testing::ValuesIn(kFaultCases), [](const auto& info) {
  const std::string name = Narrow(info.param.Method);
  return name.substr(name.find(':') + 2);
});

TEST(Fault, CopyToAndCopyPropsTakeTheirFaults) {
  const TCom<IMAPIProp> source = NewProp(FreshStore()), target = NewProp(FreshStore());
  ASSERT_EQ(MAPISimInjectFault(L"IMAPIProp::CopyTo", MAPI_E_USER_CANCEL), S_OK);
  ASSERT_EQ(MAPISimInjectFault(L"IMAPIProp::CopyProps", MAPI_E_TOO_COMPLEX), S_OK);
  EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIID_IMAPIProp, target.get(), 0, nullptr),
            MAPI_E_USER_CANCEL);
  EXPECT_EQ(source->CopyProps(TTags{PR_SUBJECT_W}.get(), 0, nullptr, &kIID_IMAPIProp, target.get(), 0, nullptr),
            MAPI_E_TOO_COMPLEX);
  EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIID_IMAPIProp, target.get(), 0, nullptr), S_OK);
}

}  // namespace
