// 100 000 object notifications through TMAPINotification's sink against hand-written sinks that get
// the same notifications: one that only reads the fields, one that copies the identifiers as the
// library's handlers receive them. Measured twice: the sinks called directly (as MAPI calls a sink
// without HrThisThreadAdviseSink), and through HrThisThreadAdviseSink with this thread pumping.
#include "Corvane.Notification.h"
#include "MAPIMacros.h"
#include "SimControl.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kNotifications = 100000;
// Posted notifications delivered between pumps (Windows queues at most 10 000 posts per thread).
constexpr int kPerPump = 1000;

// A created message as a store sends it: entry and parent identifiers and two tags.
struct TSample {
  TSample() {
    for (size_t i = 0; i < Entry.size(); ++i) Entry[i] = static_cast<uint8_t>(i);
    Parent = Entry;
    Parent.back() ^= 0xFF;
    Notification.ulEventType = fnevObjectCreated;
    OBJECT_NOTIFICATION& o = Notification.info.obj;
    o.ulObjType = MAPI_MESSAGE;
    o.cbEntryID = static_cast<ULONG>(Entry.size());
    o.lpEntryID = reinterpret_cast<LPENTRYID>(Entry.data());
    o.cbParentID = static_cast<ULONG>(Parent.size());
    o.lpParentID = reinterpret_cast<LPENTRYID>(Parent.data());
    o.lpPropTagArray = reinterpret_cast<LPSPropTagArray>(Tags);
  }
  std::vector<uint8_t> Entry = std::vector<uint8_t>(46);
  std::vector<uint8_t> Parent;
  ULONG Tags[3] = {2, PR_SUBJECT_W, PR_MESSAGE_SIZE};
  NOTIFICATION Notification{};
};

// A sink written by hand against the MAPI structures.
class TRawSink final : public TAdviseSinkBase {
 public:
  explicit TRawSink(std::function<void(const OBJECT_NOTIFICATION&)> AHandler) : FHandler(std::move(AHandler)) {}
  ULONG STDMETHODCALLTYPE OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override {
    for (ULONG i = 0; i < cNotif; ++i)
      if (lpNotifications[i].ulEventType == fnevObjectCreated) FHandler(lpNotifications[i].info.obj);
    return 0;
  }

 private:
  std::function<void(const OBJECT_NOTIFICATION&)> FHandler;
};

void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

// Seconds to hand the sample kNotifications times to ASink; AThreaded: pumping as it goes.
double Deliver(IMAPIAdviseSink* ASink, TSample& ASample, bool AThreaded) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kNotifications; ++i) {
    ASink->OnNotify(1, &ASample.Notification);
    if (AThreaded && (i + 1) % kPerPump == 0) Pump();
  }
  Pump();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sink a caller hands to Advise: wrapped for this thread, or as it is.
TComPtr<IMAPIAdviseSink> Handed(IMAPIAdviseSink* ASink, bool AThreaded) {
  TComPtr<IMAPIAdviseSink> handed;
  if (!AThreaded || FAILED(HrThisThreadAdviseSink(ASink, handed.put())))
    handed = TComPtr<IMAPIAdviseSink>::Share(ASink);
  return handed;
}

struct TResult {
  double Bare = 0, Copying = 0, Library = 0;
  uint64_t Seen[3] = {};
};

TResult Measure(bool AThreaded) {
  TSample sample;
  TResult result;
  // Untimed pass first: the heaps grow to their working size (posting costs far more than that).
  for (int pass = AThreaded ? 1 : 0; pass < 2; ++pass) {
    uint64_t seen[3] = {};
    auto bare = TComPtr<IMAPIAdviseSink>::Attach(
        new TRawSink([&seen](const OBJECT_NOTIFICATION& AObject) { seen[0] += AObject.cbEntryID; }));
    auto copying = TComPtr<IMAPIAdviseSink>::Attach(new TRawSink([&seen](const OBJECT_NOTIFICATION& AObject) {
      const auto* entry = reinterpret_cast<const uint8_t*>(AObject.lpEntryID);
      const auto* parent = reinterpret_cast<const uint8_t*>(AObject.lpParentID);
      const TBytes entryID(entry, entry + AObject.cbEntryID), parentID(parent, parent + AObject.cbParentID);
      const std::vector<uint32_t> tags(AObject.lpPropTagArray->aulPropTag,
                                       AObject.lpPropTagArray->aulPropTag + AObject.lpPropTagArray->cValues);
      seen[1] += entryID.size() + parentID.size() + tags.size();
    }));
    TComPtr<IMAPIAdviseSink> library;
    TMAPINotification notification(
        {},
        [&](ULONG, IMAPIAdviseSink* ASink, uint64_t& AConnection) {
          library = TComPtr<IMAPIAdviseSink>::Share(ASink);
          AConnection = 1;
          return S_OK;
        },
        nullptr);
    notification.OnObjectCreated = [&seen](TMAPINotification&, TMAPIObjType, const TBytes& AEntryID,
                                           const TBytes& AParentID, const TBytes&, const TBytes&,
                                           const std::vector<uint32_t>& ATags) {
      seen[2] += AEntryID.size() + AParentID.size() + ATags.size();
    };
    notification.SetEvents({evObjectCreated});
    // Unwrapped as MAPI would hand it when HrThisThreadAdviseSink fails.
    if (!AThreaded) SIM_FN(MAPISimInjectFault)(L"HrThisThreadAdviseSink", MAPI_E_CALL_FAILED);
    notification.SetActive(true);
    const double bareSeconds = Deliver(Handed(bare.get(), AThreaded).get(), sample, AThreaded);
    const double copyingSeconds = Deliver(Handed(copying.get(), AThreaded).get(), sample, AThreaded);
    const double librarySeconds = Deliver(library.get(), sample, AThreaded);
    result = {bareSeconds, copyingSeconds, librarySeconds, {seen[0], seen[1], seen[2]}};
    library.reset();
    notification.SetActive(false);
    Pump();
  }
  return result;
}

void Print(const char* AName, const TResult& AResult) {
  std::printf("%s\n", AName);
  std::printf("  bare sink       %8.3f s  (%llu)\n", AResult.Bare, static_cast<unsigned long long>(AResult.Seen[0]));
  std::printf("  copying sink    %8.3f s  (%llu)\n", AResult.Copying, static_cast<unsigned long long>(AResult.Seen[1]));
  std::printf("  TMAPINotification %6.3f s  (%llu)  %.2fx bare, %.2fx copying\n", AResult.Library,
              static_cast<unsigned long long>(AResult.Seen[2]), AResult.Library / AResult.Bare,
              AResult.Library / AResult.Copying);
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimInjectFault) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  std::printf("%d object notifications, one per OnNotify\n", kNotifications);
  Print("sinks called directly", Measure(false));
  Print("through HrThisThreadAdviseSink, pumped every 1000", Measure(true));
  return 0;
}
