// Recipient lists on the simulator. BuildRecipientList of 1 000 heads (one-off entry ids) against a
// hand-written loop that builds the same ADRLIST with MAPIAllocateBuffer per entry and
// MAPIAllocateMore per text and entry id; and TMAPIRecipients::Names over a message of 1 000
// recipients against a plain loop of QueryRows of the same batch size that joins the same names.
// Prints the time ratios (each side timed over several rounds, after an untimed one) and the
// QueryRows calls of each side, counted from the simulator's call log.
#include "Corvane.MsgUtils.h"
#include "Corvane.PropValues.h"
#include "Corvane.Recipient.h"
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "Corvane.Folder.h"
#include "MAPIMacros.h"
#include "SimControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kRecipients = 1000;
constexpr int kRounds = 10;
constexpr LONG kBatch = 20;  // TMAPITable's batch

double Seconds(const std::function<void()>& AWork) {
  AWork();  // untimed: the heaps grow to the work's size first
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TRecipientsHeadList Heads() {
  TRecipientsHeadList heads;
  for (int i = 0; i < kRecipients; ++i)
    heads.push_back({L"Recipient number " + std::to_wstring(i),
                     L"recipient" + std::to_wstring(i) + L"@example.org",
                     L"",
                     i % 3 == 0 ? rtCC : rtTo,
                     {},
                     {}});
  return heads;
}

wchar_t* CopyText(const std::wstring& AText, void* AParent) {
  void* block = nullptr;
  MAPIAllocateMore(static_cast<ULONG>((AText.size() + 1) * sizeof(wchar_t)), AParent, &block);
  std::memcpy(block, AText.c_str(), (AText.size() + 1) * sizeof(wchar_t));
  return static_cast<wchar_t*>(block);
}

// The same list as BuildRecipientList(AHeads, true), written out by hand.
void HandWritten(const TRecipientsHeadList& AHeads) {
  ADRLIST* list = nullptr;
  const ULONG size = static_cast<ULONG>(offsetof(ADRLIST, aEntries) + sizeof(ADRENTRY) * AHeads.size());
  MAPIAllocateBuffer(size, reinterpret_cast<void**>(&list));
  std::memset(list, 0, size);
  list->cEntries = static_cast<ULONG>(AHeads.size());
  for (size_t i = 0; i < AHeads.size(); ++i) {
    const TRecipientHead& head = AHeads[i];
    SPropValue* values = nullptr;
    MAPIAllocateBuffer(sizeof(SPropValue) * 6, reinterpret_cast<void**>(&values));
    std::memset(values, 0, sizeof(SPropValue) * 6);
    const std::wstring name = head.DisplayName.empty() ? head.EMailAddress : head.DisplayName;
    values[0].ulPropTag = PR_EMAIL_ADDRESS_W;
    values[0].Value.lpszW = CopyText(head.EMailAddress, values);
    values[1].ulPropTag = PR_RECIPIENT_TYPE;
    values[1].Value.l = head.RecipientType;
    values[2].ulPropTag = PR_ADDRTYPE_W;
    values[2].Value.lpszW = CopyText(L"SMTP", values);
    values[3].ulPropTag = PR_DISPLAY_NAME_W;
    values[3].Value.lpszW = CopyText(name, values);
    const TBytes id = OneOffEntryID(name, L"SMTP", head.EMailAddress, MAPI_ONE_OFF_UNICODE | MAPI_ONE_OFF_NO_RICH_INFO);
    values[4].ulPropTag = PR_ENTRYID;
    MAPIAllocateMore(static_cast<ULONG>(id.size()), values, reinterpret_cast<void**>(&values[4].Value.bin.lpb));
    std::memcpy(values[4].Value.bin.lpb, id.data(), id.size());
    values[4].Value.bin.cb = static_cast<ULONG>(id.size());
    values[5].ulPropTag = PR_OBJECT_TYPE;
    values[5].Value.l = MAPI_MAILUSER;
    list->aEntries[i].cValues = 6;
    list->aEntries[i].rgPropVals = values;
  }
  FreePadrlist(list);
}

// The names of one type joined by "; ", read with plain QueryRows; AColumns: the two the loop reads
// first, then any others the table should show.
std::wstring PlainNames(IMessage* AMessage, TMAPIRecipientType AType, const std::vector<ULONG>& AColumns) {
  TComPtr<IMAPITable> table;
  AMessage->GetRecipientTable(MAPI_UNICODE, table.put());
  TMAPIBuffer<SPropTagArray> columns;
  BuildPropTagArray(AColumns, columns.put());
  table->SetColumns(columns.get(), 0);
  std::wstring names;
  for (;;) {
    TRowSet rows;
    if (FAILED(table->QueryRows(kBatch, 0, rows.put())) || !rows || rows->cRows == 0) break;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* values = rows->aRow[i].lpProps;
      if (values[1].ulPropTag != PR_RECIPIENT_TYPE || values[1].Value.l != AType) continue;
      if (!names.empty()) names += L"; ";
      if (values[0].ulPropTag == PR_DISPLAY_NAME_W) names += values[0].Value.lpszW;
    }
  }
  return names;
}

uint64_t QueryRowsCalls(const std::function<void()>& AWork) {
  SIM_FN(MAPISimCallLogClear)();
  AWork();
  std::vector<uint64_t> counts;
  Bench::TakeCalls({L"IMAPITable::QueryRows"}, counts);
  return counts[0];
}

std::wstring TempDirectory() {
  wchar_t base[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, base);
  const std::wstring path = std::wstring(base) + L"corvane-recipient-bench-" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimSetDataDirectory) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  const TRecipientsHeadList heads = Heads();
  const double built = Seconds([&] { BuildRecipientList(heads, true); });
  const double hand = Seconds([&] { HandWritten(heads); });
  std::printf("ADRLIST of %d heads: BuildRecipientList %.4f s, hand-written loop %.4f s, ratio %.2f (goal <= 1.5)\n",
              kRecipients, built / kRounds, hand / kRounds, built / hand);

  SIM_FN(MAPISimSetDataDirectory)(TempDirectory().c_str());
  SIM_FN(MAPISimCreateProfile)(L"Bench", L"exchange-online", TRUE);
  try {
    TMAPISession session(TInitFlags(), true);
    session.GetLogOnInfo().SetProfileName(L"Bench");
    session.LogOn(TLogonFlags());
    session.GetMsgStores().SetReadOnly(false);
    TMAPIFolder& drafts = session.GetMsgStores().GetExchangePrivateStore()->GetIPMFolder(Shared::oFolderDrafts);
    std::unique_ptr<TMAPIProperty> draft = drafts.CreateMessage(L"IPM.Note");
    TComPtr<IMessage> message;
    TComPtr<IMAPIProp>::Share(draft->GetMAPIObject()).QueryInterface(IID_IMessage, message);
    TRecipientsHeadList added = heads;
    ModifyMessageRecipients(message.get(), nullptr, added, false, false, 0);
    std::wstring wrapped, plain;
    const auto byWrapper = [&] { wrapped = TMAPIRecipients(message.get()).Names(rtCC); };
    const auto byLoop = [&] { plain = PlainNames(message.get(), rtCC, {PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE}); };
    // The same loop with the wrapper's 21 columns: what the simulator's wider rows cost by themselves.
    std::vector<ULONG> wide = TMAPIRecipients(message.get()).GetColumnsTags();
    wide.erase(std::remove_if(wide.begin(), wide.end(),
                              [](ULONG tag) { return tag == PR_DISPLAY_NAME_W || tag == PR_RECIPIENT_TYPE; }),
               wide.end());
    wide.insert(wide.begin(), {PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE});
    const auto byWideLoop = [&] { PlainNames(message.get(), rtCC, wide); };
    const double names = Seconds(byWrapper);
    const double loop = Seconds(byLoop);
    const double wideLoop = Seconds(byWideLoop);
    std::printf("Names over %d recipients: TMAPIRecipients %.4f s, QueryRows loop %.4f s, ratio %.2f (goal <= 3)%s\n",
                kRecipients, names / kRounds, loop / kRounds, names / loop, wrapped == plain ? "" : "  NAMES DIFFER");
    std::printf("  the loop with the wrapper's %zu columns %.4f s, ratio %.2f\n", wide.size(), wideLoop / kRounds,
                names / wideLoop);
    std::printf("  QueryRows calls: TMAPIRecipients %llu, loop %llu (batch %ld)\n",
                static_cast<unsigned long long>(QueryRowsCalls(byWrapper)),
                static_cast<unsigned long long>(QueryRowsCalls(byLoop)), kBatch);
  } catch (const Exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
