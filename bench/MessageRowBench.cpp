// Reads the envelope of every row of a 10 000-row simulator contents table through TMAPIMessages
// (GetMessageRow and the TMAPIMessageRow fields) and with a plain QueryRows loop of the same batch
// size over the same twelve columns that keeps the same values (texts copied, times converted to
// local time as the wrapper gives them). Prints the time ratio and each walk's QueryRows calls,
// counted from the simulator's call log.
#include "Corvane.Message.h"
#include "MAPIMacros.h"
#include "SimControl.h"
#include "Shared.Util.LocalTime.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kRows = 10000;
constexpr int kBatch = 100;
// Rows read between two readings of the call log, which must not overflow in between.
constexpr int kRowsPerReading = 100;
const std::vector<std::wstring> kCounted = {L"IMAPITable::QueryRows"};

const std::vector<ULONG> kColumns = {PR_INSTANCE_KEY,       PR_ENTRYID,
                                     PR_MESSAGE_CLASS_W,    PR_SUBJECT_W,
                                     PR_SENDER_NAME_W,      PR_SENT_REPRESENTING_NAME_W,
                                     PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_DELIVERY_TIME,
                                     PR_MESSAGE_SIZE,       PR_MESSAGE_FLAGS,
                                     PR_HASATTACH,          PR_IMPORTANCE};

// What a reader keeps of one row.
struct TEnvelope {
  std::wstring MessageClass, Subject, SenderName, SentRepresentingName;
  TDateTime SentOn = 0, ReceivedTime = 0;
  LONG Size = 0;
  bool HasAttachment = false, Unread = true;
  int Importance = 1;
};

// The table's rows and the storage their values point into.
struct TTableData {
  std::vector<std::wstring> Texts;
  std::vector<BYTE> EntryIds;
  std::vector<SPropValue> Values;
  std::vector<MAPISimRow> Rows;
};

TComPtr<IMAPITable> NewTable(TTableData& AData) {
  constexpr int kValues = 11;
  AData.Texts.reserve(4 * kRows);
  AData.EntryIds.resize(24 * kRows);
  AData.Values.resize(kValues * kRows);
  AData.Rows.resize(kRows);
  const auto text = [&](std::wstring AText) {
    return (AData.Texts.push_back(std::move(AText)), AData.Texts.back().data());
  };
  for (int i = 0; i < kRows; ++i) {
    SPropValue* v = &AData.Values[kValues * i];
    const FILETIME when{static_cast<DWORD>(i) * 600000000u, 0x01DC0000u};
    AData.EntryIds[24 * i] = static_cast<BYTE>(i);
    AData.EntryIds[24 * i + 1] = static_cast<BYTE>(i >> 8);
    v[0].ulPropTag = PR_ENTRYID;
    v[0].Value.bin = SBinary{24, &AData.EntryIds[24 * i]};
    v[1].ulPropTag = PR_MESSAGE_CLASS_W;
    v[1].Value.lpszW = text(L"IPM.Note");
    v[2].ulPropTag = PR_SUBJECT_W;
    v[2].Value.lpszW = text(L"Subject line " + std::to_wstring(i));
    v[3].ulPropTag = PR_SENDER_NAME_W;
    v[3].Value.lpszW = text(L"Sam Lee");
    v[4].ulPropTag = PR_SENT_REPRESENTING_NAME_W;
    v[4].Value.lpszW = text(L"Kim Ortega");
    v[5].ulPropTag = PR_CLIENT_SUBMIT_TIME;
    v[5].Value.ft = when;
    v[6].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
    v[6].Value.ft = when;
    v[7].ulPropTag = PR_MESSAGE_SIZE;
    v[7].Value.l = 1000 + i;
    v[8].ulPropTag = PR_MESSAGE_FLAGS;
    v[8].Value.l = i % 2 ? MSGFLAG_READ : 0;
    v[9].ulPropTag = PR_HASATTACH;
    v[9].Value.b = i % 3 == 0;
    v[10].ulPropTag = PR_IMPORTANCE;
    v[10].Value.l = i % 3;
    AData.Rows[i] = MAPISimRow{0, kValues, v};
  }
  uint32_t id = 0;
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPITable> table;
  if (FAILED(SIM_FN(MAPISimCreateTable)(AData.Rows.data(), kRows, nullptr, 0, &id, unknown.put()))) return table;
  unknown.QueryInterface(IID_IMAPITable, table);
  return table;
}

Bench::TWalk WrapperWalk(IMAPITable* ATable) {
  auto messages = std::make_shared<TMAPIMessages>(ATable);
  messages->SetBatchLoad(kBatch);
  auto next = std::make_shared<int>(0);
  auto kept = std::make_shared<TEnvelope>();
  return [messages, next, kept](int ARows) {
    int read = 0;
    for (; read < ARows && *next < messages->GetCount(); ++read, ++*next) {
      TMAPIMessageRow* row = messages->GetMessageRow(*next);
      if (row == nullptr) break;
      *kept = TEnvelope{
          row->GetMessageClass(), row->GetSubject(),      row->GetSenderName(), row->GetSentRepresentingName(),
          row->GetSentOn(),       row->GetReceivedTime(), row->GetSize(),       row->GetHasAttachment(),
          row->GetUnread(),       row->GetImportance()};
    }
    return read;
  };
}

const SPropValue* Column(const SRow& ARow, size_t AIndex, ULONG ATag) {
  return AIndex < ARow.cValues && ARow.lpProps[AIndex].ulPropTag == ATag ? &ARow.lpProps[AIndex] : nullptr;
}

std::wstring TextAt(const SRow& ARow, size_t AIndex) {
  const SPropValue* v = Column(ARow, AIndex, kColumns[AIndex]);
  return v ? v->Value.lpszW : L"";
}

TDateTime TimeAt(const SRow& ARow, size_t AIndex) {
  const SPropValue* v = Column(ARow, AIndex, kColumns[AIndex]);
  return v ? Shared::UtcToLocal(Shared::FileTimeToDateTime(v->Value.ft)) : 0;
}

Bench::TWalk PlainWalk(IMAPITable* ATable) {
  TMAPIBuffer<SPropTagArray> columns;
  BuildPropTagArray(kColumns, columns.put());
  ATable->SetColumns(columns.get(), 0);
  LONG sought = 0;
  ATable->SeekRow(BOOKMARK_BEGINNING, 0, &sought);
  auto kept = std::make_shared<TEnvelope>();
  return [ATable, kept](int ARows) {
    int read = 0;
    while (read < ARows) {
      TRowSet rows;
      if (FAILED(ATable->QueryRows(kBatch, 0, rows.put())) || !rows || rows->cRows == 0) break;
      for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        const SPropValue* size = Column(row, 8, PR_MESSAGE_SIZE);
        const SPropValue* flags = Column(row, 9, PR_MESSAGE_FLAGS);
        const SPropValue* attach = Column(row, 10, PR_HASATTACH);
        const SPropValue* importance = Column(row, 11, PR_IMPORTANCE);
        *kept = TEnvelope{TextAt(row, 2),
                          TextAt(row, 3),
                          TextAt(row, 4),
                          TextAt(row, 5),
                          TimeAt(row, 6),
                          TimeAt(row, 7),
                          size ? size->Value.l : 0,
                          attach && attach->Value.b,
                          !flags || !(flags->Value.l & MSGFLAG_READ),
                          importance && importance->Value.l >= 0 && importance->Value.l <= 2 ? importance->Value.l : 1};
      }
      read += static_cast<int>(rows->cRows);
    }
    return read;
  };
}

void Print(const char* AName, const Bench::TWalkResult& AResult, double ABaseline) {
  std::printf("%-22s %8.3f s  ratio %6.2f  rows %6d  QueryRows %6llu%s\n", AName, AResult.Seconds,
              ABaseline > 0 ? AResult.Seconds / ABaseline : 0.0, AResult.Rows,
              static_cast<unsigned long long>(AResult.Calls.empty() ? 0 : AResult.Calls[0]),
              AResult.Complete ? "" : "  (the call log overflowed: the count is too low)");
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimCreateTable) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  TTableData data;
  const TComPtr<IMAPITable> table = NewTable(data);
  if (!table) {
    std::printf("the table could not be created\n");
    return 1;
  }
  std::printf("%d rows, batch %d, target ratio <= 3 with the same QueryRows count\n", kRows, kBatch);
  const Bench::TWalkResult plain =
      Bench::MeasureWalk([&] { return PlainWalk(table.get()); }, kCounted, kRowsPerReading);
  const Bench::TWalkResult wrapper =
      Bench::MeasureWalk([&] { return WrapperWalk(table.get()); }, kCounted, kRowsPerReading);
  Print("plain QueryRows loop", plain, plain.Seconds);
  Print("TMAPIMessageRow", wrapper, plain.Seconds);
  return 0;
}
