#include "Corvane.Common.Holders.h"
#include "Corvane.Common.Memory.h"
#include "MAPIMacros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

using namespace Corvane;

namespace {

// Counts its references, so that a test can prove the holder releases exactly what it took.
class TCountingUnknown : public IUnknown {
 public:
  ULONG Refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AOut) override {
    if (AIid == IID_IUnknown) {
      *AOut = this;
      AddRef();
      return S_OK;
    }
    *AOut = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
};

}  // namespace

TEST(TComPtr, ReferencesAreBalanced) {
  TCountingUnknown object;
  {
    auto first = TComPtr<IUnknown>::Attach(&object);
    EXPECT_EQ(object.Refs, 1u);
    TComPtr<IUnknown> copy = first;
    EXPECT_EQ(object.Refs, 2u);
    TComPtr<IUnknown> moved = std::move(copy);
    EXPECT_EQ(object.Refs, 2u);
    EXPECT_FALSE(copy);

    TComPtr<IUnknown> queried;
    EXPECT_EQ(first.QueryInterface(IID_IUnknown, queried), S_OK);
    EXPECT_EQ(object.Refs, 3u);
    TComPtr<IUnknown> none;
    EXPECT_EQ(first.QueryInterface(IID_IStream, none), E_NOINTERFACE);
    EXPECT_FALSE(none);

    // put() hands out an empty slot: what was held is released first.
    IUnknown** slot = moved.put();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(object.Refs, 2u);
    *slot = &object;  // as a MAPI call returning a new reference would
    object.AddRef();
  }
  EXPECT_EQ(object.Refs, 0u) << "every reference the holders took must be released";

  TCountingUnknown shared;
  {
    auto holder = TComPtr<IUnknown>::Share(&shared);
    EXPECT_EQ(shared.Refs, 2u);
    IUnknown* raw = holder.detach();
    EXPECT_EQ(raw, &shared);
  }
  EXPECT_EQ(shared.Refs, 2u) << "detach gives the reference away";
}

TEST(TMAPIBuffer, FreesTheWholeChain) {
  TMAPIBuffer<ULONG> root;
  ASSERT_EQ(MAPI::MAPIAllocateBuffer(sizeof(ULONG), root.put_void()), S_OK);
  void* child = nullptr;
  ASSERT_EQ(MAPI::MAPIAllocateMore(64, root.get(), &child), S_OK);
  TMAPIBuffer<ULONG> moved = std::move(root);
  EXPECT_FALSE(root);
  EXPECT_TRUE(moved);
  // Leaving the scope frees the root and its chained block; the audit checks it after the test.
}

TEST(NewMAPIRoot, ZeroFilledRootsAndLinkedPieces) {
  // The simulator fills fresh blocks with a pattern: zeros are the allocator's.
  const size_t size = sizeof(MAPI::SSortOrderSet) + 8;
  TMAPIBuffer<MAPI::SSortOrderSet> sized = NewMAPIRootBytes<MAPI::SSortOrderSet>(size);
  ASSERT_TRUE(sized);
  const auto* bytes = reinterpret_cast<const uint8_t*>(sized.get());
  EXPECT_TRUE(std::all_of(bytes, bytes + size, [](uint8_t AByte) { return AByte == 0; }));

  TMAPIBuffer<MAPI::SPropValue> values = NewMAPIRoot<MAPI::SPropValue>(3);
  EXPECT_EQ(values.get()[2].ulPropTag, 0u);
  wchar_t* text = AllocateUnder<wchar_t>(values.get(), 5);
  EXPECT_EQ(text[4], L'\0');
  // Freeing the root frees the piece; the audit after the test would report it otherwise.
}

TEST(TKernelHandle, ClosesWhatItHolds) {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    const TKernelHandle held(event);
    EXPECT_TRUE(held.Valid());
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(held.Get(), &flags));
  }
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(event, &flags)) << "the handle was closed with the holder";
  EXPECT_FALSE(TKernelHandle(INVALID_HANDLE_VALUE).Valid());
  EXPECT_FALSE(TKernelHandle(nullptr).Valid());
}

// COM on a thread of its own, so that the test's thread keeps its apartment.
template <class TBody>
void OnNewThread(TBody ABody) {
  std::thread(ABody).join();
}

TEST(TComApartment, BalancesOnlyWhatItJoined) {
  OnNewThread([] {
    {
      const TComApartment apartment(COINIT_APARTMENTTHREADED);
      EXPECT_EQ(apartment.Result(), S_OK);
    }
    // Left again: joining now is a first join, not a nested one.
    const HRESULT again = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(again, S_OK);
    if (SUCCEEDED(again)) ::CoUninitialize();
  });
  OnNewThread([] {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      const TComApartment apartment(COINIT_APARTMENTTHREADED);
      EXPECT_EQ(apartment.Result(), RPC_E_CHANGED_MODE);
    }
    // The thread's own apartment is still there: another join is nested (S_FALSE).
    const HRESULT nested = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(nested, S_FALSE);
    if (SUCCEEDED(nested)) ::CoUninitialize();
    ::CoUninitialize();
  });
}

TEST(BuildPropTagArray, EmptyNullAndOrderedTags) {
  MAPI::SPropTagArray* untouched = reinterpret_cast<MAPI::SPropTagArray*>(0x1234);
  EXPECT_EQ(MAPI::BuildPropTagArray({}, &untouched), MAPI::MAPI_E_BAD_VALUE);
  EXPECT_EQ(untouched, reinterpret_cast<MAPI::SPropTagArray*>(0x1234));
  EXPECT_EQ(MAPI::BuildPropTagArray({MAPI::PR_ENTRYID}, nullptr), MAPI::MAPI_E_BAD_VALUE);

  TMAPIBuffer<MAPI::SPropTagArray> tags;
  ASSERT_EQ(MAPI::BuildPropTagArray({MAPI::PR_ENTRYID, MAPI::PR_DISPLAY_NAME_W, MAPI::PR_INSTANCE_KEY}, tags.put()),
            S_OK);
  ASSERT_EQ(tags->cValues, 3u);
  const ULONG* values = tags->aulPropTag;
  EXPECT_EQ(values[0], 0x0FFF0102u);
  EXPECT_EQ(values[1], 0x3001001Fu);
  EXPECT_EQ(values[2], 0x0FF60102u);
}

TEST(MAPIMacros, TagArithmetic) {
  using namespace Corvane::MAPI;
  static_assert(PROP_TYPE(0x3001001F) == 0x001F);
  static_assert(PROP_ID(0x3001001F) == 0x3001);
  static_assert(PROP_TAG(0x0102, 0x0FFF) == 0x0FFF0102);
  static_assert(CHANGE_PROP_TYPE(0x3001001F, 0x001E) == 0x3001001E);
  static_assert(IsMultiValued(0x8000101F) && !IsMultiValued(0x8000001F) && IsMultiValued(0x1003));
  static_assert(CbNewSPropTagArray(3) == 16 && CbNewSRowSet(2) == 40);
  // The same results at run time, where a tag comes from data.
  volatile ULONG tag = 0x8000101F;
  EXPECT_EQ(PROP_TYPE(tag), 0x101Fu);
  EXPECT_EQ(PROP_ID(tag), 0x8000u);
  EXPECT_TRUE(IsMultiValued(tag));
}
