// Reads every property of a 1,000-property simulator object field by field (Item[i].Value through
// TMAPIPropFields) and with a plain loop of one GetProps per listed tag, and counts the calls the
// field walk makes: one GetPropList, and one GetProps per field.
#include "Corvane.Common.Errors.h"
#include "Corvane.Common.Holders.h"
#include "Corvane.PropConvert.h"
#include "Corvane.PropFields.h"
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

constexpr ULONG kCount = 1000;
constexpr int kRounds = 15;  // the best round is the one least disturbed by other processes
// Fields read between two readings of the call log, so that it never overflows.
constexpr ULONG kLogStep = 100;

// The value of property i: the types cycle, texts and binaries vary in length.
TValue SampleValue(ULONG i, ULONG& ATag) {
  const ULONG id = 0x6000 + i;
  switch (i % 8) {
    case 0: ATag = PROP_TAG(PT_LONG, id); return TValue(static_cast<int32_t>(i));
    case 1: ATag = PROP_TAG(PT_UNICODE, id); return TValue(L"Subject line number " + std::to_wstring(i));
    case 2: ATag = PROP_TAG(PT_BOOLEAN, id); return TValue(i % 3 == 0);
    case 3: ATag = PROP_TAG(PT_DOUBLE, id); return TValue(i * 0.25);
    case 4: ATag = PROP_TAG(PT_BINARY, id); return TValue(TBytes(16 + i % 48, static_cast<uint8_t>(i)));
    case 5: ATag = PROP_TAG(PT_I8, id); return TValue(static_cast<int64_t>(i) << 24);
    case 6: ATag = PROP_TAG(PT_MV_LONG, id); return TValue(TValueArray{int32_t{1}, static_cast<int32_t>(i)});
    default: ATag = PROP_TAG(PT_APPTIME, id); return TValue(TDateTimeValue{45000.0 + i / 100.0});
  }
}

TComPtr<IMAPIProp> NewObject() {
  const auto create = SIM_FN(MAPISimCreatePropObject);
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPIProp> object;
  if (create == nullptr || FAILED(create(1, 0, unknown.put()))) return object;
  unknown.QueryInterface(IID_IMAPIProp, object);
  std::vector<ULONG> tags(kCount);
  std::vector<TValue> values;
  for (ULONG i = 0; i < kCount; ++i) values.push_back(SampleValue(i, tags[i]));
  TMAPIBuffer<SPropValue> props = ValuesToProps(tags, values, nullptr);
  if (FAILED(object->SetProps(kCount, props.get(), nullptr))) object.reset();
  return object;
}

// Every field's Value, in list order; AEach runs after each field.
ULONG FieldWalk(IMAPIProp* AObject, const std::function<void(ULONG)>& AEach) {
  TMAPIPropFields fields(AObject);
  const ULONG count = fields.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    if (fields.GetItem(static_cast<LONG>(i))->GetValue().IsEmpty()) std::printf("field %lu is empty\n", i);
    AEach(i);
  }
  return count;
}

// The baseline: the tag list, then one GetProps per tag, its value freed.
ULONG PlainWalk(IMAPIProp* AObject) {
  TMAPIBuffer<SPropTagArray> tags;
  if (FAILED(AObject->GetPropList(MAPI_UNICODE, tags.put()))) return 0;
  for (ULONG i = 0; i < tags->cValues; ++i) {
    TMAPIBuffer<SPropTagArray> one;
    BuildPropTagArray({tags->aulPropTag[i]}, one.put());
    ULONG count = 0;
    TMAPIBuffer<SPropValue> value;
    if (FAILED(AObject->GetProps(one.get(), MAPI_UNICODE, &count, value.put())) || count != 1) return 0;
  }
  return tags->cValues;
}

double BestSeconds(const std::function<void()>& AWalk) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    SIM_FN(MAPISimCallLogClear)();
    const auto start = std::chrono::steady_clock::now();
    AWalk();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  try {
    EnsureMAPILoaded();
  } catch (const EMAPIError& error) {
    std::printf("MAPI is not available (run through the Wine runner with the simulator registered): %s\n",
                error.what());
    return 1;
  }
  const TComPtr<IMAPIProp> object = NewObject();
  if (!object) {
    std::puts("the simulator's property object could not be made");
    return 1;
  }
  std::vector<uint64_t> calls;
  Bench::TakeCalls({}, calls);
  bool complete = true;
  const ULONG fields = FieldWalk(object.get(), [&](ULONG AIndex) {
    if ((AIndex + 1) % kLogStep == 0)
      complete = Bench::TakeCalls({L"IMAPIProp::GetPropList", L"IMAPIProp::GetProps"}, calls) && complete;
  });
  complete = Bench::TakeCalls({L"IMAPIProp::GetPropList", L"IMAPIProp::GetProps"}, calls) && complete;
  // The object lists its own properties too.
  if (fields < kCount || PlainWalk(object.get()) != fields) {
    std::printf("the field walk read %lu fields, the object was given %lu properties\n", fields, kCount);
    return 1;
  }
  std::printf("%lu properties (%lu written), best of %d rounds after an untimed pass\n", fields, kCount, kRounds);
  std::printf("field walk calls: GetPropList %llu, GetProps %llu (%.3f per field)%s\n",
              static_cast<unsigned long long>(calls[0]), static_cast<unsigned long long>(calls[1]),
              static_cast<double>(calls[1]) / fields, complete ? "" : " (the call log overflowed)");
  const double walk = BestSeconds([&] { FieldWalk(object.get(), [](ULONG) {}); });
  const double plain = BestSeconds([&] { PlainWalk(object.get()); });
  std::printf("  Item[i].Value over every field:  %9.3f ms\n", walk * 1000);
  std::printf("  one GetProps per tag:            %9.3f ms\n", plain * 1000);
  std::printf("  ratio (fields / plain loop):     %9.2f (target <= 1.5)\n", walk / plain);
  return 0;
}
