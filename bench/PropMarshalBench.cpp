// Converts a large property array (mixed types, strings included) to TValues and back with
// PropToValue and ValuesToProps (ValueToProp on one measured block), and compares that with
// copying the same array with ScCopyProps. A second array has PT_APPTIME where the first has
// PT_SYSTIME, to show what the local-time conversions of date-times cost. Then counts the GetProps
// calls that converting the values of one simulator object costs (its code pages read once for all
// values, and one value at a time).
#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.Common.Memory.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropUtils.h"
#include "MAPIMacros.h"
#include "SimControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr ULONG kCount = 20000;
constexpr int kRounds = 20;  // the best round is the one least disturbed by other processes

// The value of property i: the types cycle, texts and binaries vary in length.
TValue SampleValue(ULONG i, bool ASysTime, ULONG& ATag) {
  const ULONG id = 0x6600 + (i % 0x100);
  switch (i % 10) {
    case 0: ATag = PROP_TAG(PT_LONG, id); return TValue(static_cast<int32_t>(i));
    case 1: ATag = PROP_TAG(PT_UNICODE, id); return TValue(L"Subject line number " + std::to_wstring(i));
    case 2: ATag = PROP_TAG(PT_STRING8, id); return TValue(L"ansi text " + std::wstring(i % 40, L'x'));
    case 3: ATag = PROP_TAG(PT_BOOLEAN, id); return TValue(i % 2 == 0);
    case 4: ATag = PROP_TAG(PT_DOUBLE, id); return TValue(i * 0.5);
    case 5:
      ATag = PROP_TAG(ASysTime ? PT_SYSTIME : PT_APPTIME, id);
      return TValue(TDateTimeValue{45000.0 + i / 1000.0});
    case 6: ATag = PROP_TAG(PT_BINARY, id); return TValue(TBytes(16 + i % 48, static_cast<uint8_t>(i)));
    case 7: ATag = PROP_TAG(PT_I8, id); return TValue(static_cast<int64_t>(i) << 20);
    case 8: ATag = PROP_TAG(PT_MV_UNICODE, id); return TValue(TValueArray{L"one", L"two", std::to_wstring(i)});
    default: ATag = PROP_TAG(PT_CURRENCY, id); return TValue(TCurrency{static_cast<int64_t>(i) * 125});
  }
}

double Milliseconds(std::chrono::steady_clock::duration ADuration) {
  return std::chrono::duration<double, std::milli>(ADuration).count();
}

// The array converted to TValues and built again as one new array (ValuesToProps).
bool RoundTrip(const SPropValue* ASource, TMAPIBuffer<SPropValue>& ATarget) {
  std::vector<ULONG> tags;
  std::vector<TValue> values;
  tags.reserve(kCount);
  values.reserve(kCount);
  for (ULONG i = 0; i < kCount; ++i) {
    tags.push_back(ASource[i].ulPropTag);
    values.push_back(PropToValue(&ASource[i], nullptr));
  }
  try {
    ATarget = ValuesToProps(tags, values, nullptr);
  } catch (const EMAPIError&) {
    return false;
  }
  return true;
}

bool Copy(SPropValue* ASource, TMAPIBuffer<uint8_t>& ATarget) {
  ULONG size = 0;
  if (FAILED(ScCountProps(static_cast<int>(kCount), ASource, &size))) return false;
  if (FAILED(MAPIAllocateBuffer(size, ATarget.put_void()))) return false;
  return SUCCEEDED(ScCopyProps(static_cast<int>(kCount), ASource, ATarget.get(), nullptr));
}

// Best times of the conversion and of the copy of one array, in milliseconds; false on a failure.
bool Measure(bool ASysTime, double (&ABest)[2]) {
  TMAPIBuffer<SPropValue> source;
  try {
    TMAPIAllocator allocator;
    source = TMAPIBuffer<SPropValue>(allocator.New<SPropValue>(kCount));
    for (ULONG i = 0; i < kCount; ++i) {
      ULONG tag = 0;
      const TValue value = SampleValue(i, ASysTime, tag);
      source.get()[i].ulPropTag = tag;
      if (!ValueToProp(value, source.get()[i], allocator, nullptr)) {
        std::printf("could not build value %lu\n", i);
        return false;
      }
    }
  } catch (const EMAPIError&) {
    std::puts("MAPI is not available (run through the Wine runner with the simulator registered)");
    return false;
  }
  ABest[0] = ABest[1] = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    TMAPIBuffer<SPropValue> converted;
    auto start = std::chrono::steady_clock::now();
    const bool convertedOk = RoundTrip(source.get(), converted);
    ABest[0] = std::min(ABest[0], Milliseconds(std::chrono::steady_clock::now() - start));

    TMAPIBuffer<uint8_t> copied;
    start = std::chrono::steady_clock::now();
    const bool copiedOk = Copy(source.get(), copied);
    ABest[1] = std::min(ABest[1], Milliseconds(std::chrono::steady_clock::now() - start));
    if (!convertedOk || !copiedOk) {
      std::puts(convertedOk ? "ScCopyProps failed" : "the conversion failed");
      return false;
    }
  }
  return true;
}

constexpr ULONG kObjectValues = 40;

// Value i of the object: every fourth is 8-bit text, the others cycle through the mixed types.
TValue ObjectValue(ULONG i, ULONG& ATag) { return SampleValue(i % 4 == 0 ? 2 : i, false, ATag); }

ULONG EightBitObjectValues() {
  ULONG count = 0;
  for (ULONG i = 0; i < kObjectValues; ++i) {
    ULONG tag = 0;
    ObjectValue(i, tag);
    if (PROP_TYPE(tag) == PT_STRING8 || PROP_TYPE(tag) == PT_MV_STRING8) ++count;
  }
  return count;
}

// The GetProps calls of converting the kObjectValues values of one object with AConvert; -1 when
// the simulator is not there.
long long ObjectCalls(const std::function<void(IMAPIProp*, const SPropValue*, ULONG)>& AConvert) {
  const auto create = SIM_FN(MAPISimCreatePropObject);
  if (create == nullptr) return -1;
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPIProp> object;
  if (FAILED(create(1, 0, unknown.put())) || FAILED(unknown.QueryInterface(IID_IMAPIProp, object))) return -1;
  TMAPIBuffer<SPropValue> values;
  if (FAILED(MAPIAllocateBuffer(kObjectValues * sizeof(SPropValue), values.put_void()))) return -1;
  for (ULONG i = 0; i < kObjectValues; ++i) {
    ULONG tag = 0;
    const TValue value = ObjectValue(i, tag);
    values.get()[i].ulPropTag = tag;
    if (!ValueToProp(value, values.get()[i], values.get(), nullptr)) return -1;
  }
  std::vector<uint64_t> calls;
  Bench::TakeCalls({}, calls);
  AConvert(object.get(), values.get(), kObjectValues);
  Bench::TakeCalls({L"IMAPIProp::GetProps"}, calls);
  return static_cast<long long>(calls[0]);
}

void PrintObjectCalls() {
  const long long once = ObjectCalls([](IMAPIProp* AObject, const SPropValue* AValues, ULONG ACount) {
    TCodePageFacts facts(AObject);
    for (ULONG i = 0; i < ACount; ++i) PropToValue(&AValues[i], facts);
  });
  const long long each = ObjectCalls([](IMAPIProp* AObject, const SPropValue* AValues, ULONG ACount) {
    for (ULONG i = 0; i < ACount; ++i) PropToValue(&AValues[i], AObject);
  });
  if (once < 0 || each < 0) {
    std::puts("the simulator's control API is not there: no call counts");
    return;
  }
  std::printf("%lu values of one object, %lu of them 8-bit text: GetProps calls\n", kObjectValues,
              EightBitObjectValues());
  std::printf("  the object's code pages read once (TCodePageFacts): %3lld\n", once);
  std::printf("  one value at a time (PropToValue with the object):  %3lld\n", each);
}

}  // namespace

int main() {
  std::printf("%lu properties, best of %d rounds after an untimed pass\n", kCount, kRounds);
  // The first pass lets the process's heaps grow to their working size; it is not reported.
  if (double warmUp[2]; !Measure(true, warmUp)) return 1;
  for (const bool sysTime : {true, false}) {
    double best[2];
    if (!Measure(sysTime, best)) return 1;
    std::printf("%s\n", sysTime ? "mixed types with PT_SYSTIME:" : "the same with PT_APPTIME instead:");
    std::printf("  PropToValue + ValueToProp:  %9.3f ms\n", best[0]);
    std::printf("  ScCountProps + ScCopyProps: %9.3f ms\n", best[1]);
    std::printf("  ratio (conversion / copy):  %9.2f\n", best[0] / best[1]);
  }
  PrintObjectCalls();
  return 0;
}
