// Attachments on the simulator, each against a hand-written MAPI sequence doing the same work:
// (a) SaveToStream of a 16 MiB attachment against OpenProperty and a loop of 64 KiB reads;
// (b) TMAPIAttachments::Add of 16 MiB against CreateAttach, SetProps, OpenProperty, 64 KiB writes,
//     Commit and SaveChanges; (c) 300 Adds of 1 KiB against the same raw sequence, with the MAPI
//     calls each Add makes (it reloads the attachment list) counted from the simulator's call log.
// Prints the time ratios; each side runs once untimed first.
#include "BenchSession.h"
#include "Corvane.Attachment.h"
#include "Corvane.Folder.h"
#include "Corvane.Message.h"
#include "MAPIMacros.h"
#include "SimControl.h"
#include "TempDirectory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr size_t kLarge = 16u << 20;
constexpr size_t kSmall = 1024;
constexpr int kSmallAdds = 300;
constexpr int kLargeRounds = 4;
constexpr ULONG kBlock = 65536;

double Seconds(const std::function<void()>& AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TBytes Content(size_t ACount) {
  TBytes bytes(ACount);
  for (size_t i = 0; i < ACount; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4093);
  return bytes;
}

// What Add writes, by hand: one SetProps, the data in 64 KiB writes, Commit, SaveChanges.
void RawAdd(IMessage* AMessage, const TBytes& ABytes) {
  ULONG number = 0;
  TComPtr<IAttach> attach;
  AMessage->CreateAttach(nullptr, 0, &number, attach.put());
  const struct {
    ULONG Tag;
    const wchar_t* Text;
  } texts[] = {{PR_DISPLAY_NAME_W, L"data.bin"},
               {PR_ATTACH_LONG_FILENAME_W, L"data.bin"},
               {PR_ATTACH_FILENAME_W, L"DATA.BIN"},
               {PR_ATTACH_EXTENSION_W, L".bin"},
               {PR_ATTACH_MIME_TAG_W, L"application/octet-stream"}};
  SPropValue values[7] = {};
  values[0].ulPropTag = PR_ATTACH_METHOD;
  values[0].Value.l = ATTACH_BY_VALUE;
  for (size_t i = 0; i < std::size(texts); ++i) {
    values[i + 1].ulPropTag = texts[i].Tag;
    values[i + 1].Value.lpszW = const_cast<wchar_t*>(texts[i].Text);
  }
  values[6].ulPropTag = PR_ATTACHMENT_HIDDEN;
  values[6].Value.b = 0;
  attach->SetProps(7, values, nullptr);
  TComPtr<IUnknown> data;
  attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, data.put());
  TComPtr<IStream> stream;
  data.QueryInterface(IID_IStream, stream);
  for (size_t at = 0; at < ABytes.size(); at += kBlock) {
    ULONG written = 0;
    stream->Write(ABytes.data() + at, static_cast<ULONG>(std::min<size_t>(kBlock, ABytes.size() - at)), &written);
  }
  stream->Commit(0);
  attach->SaveChanges(KEEP_OPEN_READWRITE);
}

// PR_ATTACH_DATA_BIN read by hand in 64 KiB pieces into ABytes (kept from the last read, as the
// memory stream SaveToStream fills is).
void RawRead(IAttach* AAttach, TBytes& ABytes) {
  TComPtr<IUnknown> data;
  AAttach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put());
  TComPtr<IStream> stream;
  data.QueryInterface(IID_IStream, stream);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  ABytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  size_t at = 0;
  for (;;) {
    ULONG read = 0;
    const ULONG asked = static_cast<ULONG>(std::min<size_t>(kBlock, ABytes.size() - at));
    if (asked == 0 || FAILED(stream->Read(ABytes.data() + at, asked, &read)) || read == 0) break;
    at += read;
  }
  ABytes.resize(at);
}

uint64_t CallsOf(const std::function<void()>& AWork) {
  SIM_FN(MAPISimCallLogClear)();
  AWork();
  uint64_t calls = 0;
  const uint32_t count = SIM_FN(MAPISimCallLogCount)();
  for (uint32_t i = 0; i < count; ++i) {
    MAPISimCall call{};
    call.cbSize = sizeof(call);
    if (SUCCEEDED(SIM_FN(MAPISimCallLogEntry)(i, &call)) && std::wstring(call.method).find(L"::") != std::wstring::npos)
      ++calls;
  }
  SIM_FN(MAPISimCallLogClear)();
  return calls;
}

}  // namespace

int main() {
  if (!Bench::LoadSimulator()) return 1;
  const CorvaneTest::TTempDirectory directory;
  try {
    const std::unique_ptr<TMAPISession> session = Bench::NewBenchSession(directory.Path());
    TMAPIFolder& drafts = session->GetMsgStores().GetExchangePrivateStore()->GetIPMFolder(Shared::oFolderDrafts);
    const TBytes large = Content(kLarge);
    const TBytes small = Content(kSmall);

    // (a) one attachment read again and again.
    {
      std::unique_ptr<TMAPIMessage> message = drafts.CreateMessage(L"IPM.Note");
      TMemoryStream source(large);
      TMAPIAttachment* attachment = message->GetAttachments().Add(source, L"data.bin", L"");
      TMemoryStream target;
      TBytes raw;
      const auto ours = [&] { attachment->SaveToStream(target); };
      const auto plain = [&] { RawRead(attachment->GetMAPIObject(), raw); };
      ours();
      plain();
      double ourTime = 0, rawTime = 0;
      for (int i = 0; i < kLargeRounds; ++i) {
        ourTime += Seconds(ours);
        rawTime += Seconds(plain);
      }
      std::printf("(a) SaveToStream of 16 MiB %.4f s, OpenProperty + 64 KiB reads %.4f s, ratio %.2f (goal <= 1.5)%s\n",
                  ourTime / kLargeRounds, rawTime / kLargeRounds, ourTime / rawTime,
                  target.Bytes() == large && raw == large ? "" : "  CONTENT DIFFERS");
    }

    // (b) a 16 MiB attachment added to a new message each round.
    {
      double ourTime = 0, rawTime = 0;
      for (int i = 0; i <= kLargeRounds; ++i) {
        std::unique_ptr<TMAPIMessage> ourMessage = drafts.CreateMessage(L"IPM.Note");
        std::unique_ptr<TMAPIMessage> rawMessage = drafts.CreateMessage(L"IPM.Note");
        TMAPIAttachments& attachments = ourMessage->GetAttachments();
        TMemoryStream source(large);
        const double ours = Seconds([&] { attachments.Add(source, L"data.bin", L""); });
        const double plain = Seconds([&] { RawAdd(rawMessage->GetMAPIObject(), large); });
        if (i == 0) continue;  // untimed round
        ourTime += ours;
        rawTime += plain;
      }
      std::printf("(b) Add of 16 MiB %.4f s, CreateAttach..SaveChanges %.4f s, ratio %.2f (goal <= 1.3)\n",
                  ourTime / kLargeRounds, rawTime / kLargeRounds, ourTime / rawTime);
    }

    // (c) 300 small attachments on one message each.
    {
      double ourTime = 0, rawTime = 0;
      uint64_t ourCalls = 0, rawCalls = 0;
      for (int round = 0; round < 2; ++round) {
        std::unique_ptr<TMAPIMessage> ourMessage = drafts.CreateMessage(L"IPM.Note");
        std::unique_ptr<TMAPIMessage> rawMessage = drafts.CreateMessage(L"IPM.Note");
        TMAPIAttachments& attachments = ourMessage->GetAttachments();
        TMemoryStream source(small);
        const auto ours = [&] { attachments.Add(source, L"data.bin", L""); };
        const auto plain = [&] { RawAdd(rawMessage->GetMAPIObject(), small); };
        // The calls of one Add and of one raw sequence, counted once the heaps have grown.
        if (round == 1) {
          ourCalls = CallsOf(ours);
          rawCalls = CallsOf(plain);
        }
        ourTime = Seconds([&] {
          for (int i = 0; i < kSmallAdds; ++i) ours();
        });
        rawTime = Seconds([&] {
          for (int i = 0; i < kSmallAdds; ++i) plain();
        });
      }
      std::printf("(c) %d Adds of 1 KiB %.4f s, raw sequences %.4f s, ratio %.2f (goal <= 3)\n", kSmallAdds, ourTime,
                  rawTime, ourTime / rawTime);
      std::printf("    MAPI calls per Add %llu, per raw sequence %llu\n", static_cast<unsigned long long>(ourCalls),
                  static_cast<unsigned long long>(rawCalls));
    }
  } catch (const Exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
