// Walks a 100 000-row simulator table through TMAPITable (indexed access and the cursor walk) and
// with a plain QueryRows loop of the same batch size, and prints the time ratios and the
// QueryRows/SeekRow calls of each, counted from the simulator's call log. Then measures how many
// rows per second the simulator's restriction evaluation gets through, by Filter.
#include "Corvane.Table.h"
#include "MAPIMacros.h"
#include "MAPISimControl.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::MAPI;

namespace {

constexpr int kRows = 100000;
constexpr int kBatch = 100;
// Rows walked between two readings of the call log: every row also logs its allocations, and the
// calls of one reading must stay under the log's capacity.
constexpr int kRowsPerReading = 100;

template <class TFunction>
TFunction SimFunction(const char* AName) {
  const HMODULE module = ::GetModuleHandleW(L"mapisim.dll");
  return module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(module, AName))) : nullptr;
}
#define SIM_FN(name) (SimFunction<PFN_##name>(#name))

struct TCalls {
  uint64_t QueryRows = 0;
  uint64_t SeekRow = 0;
};

// Adds the QueryRows and SeekRow calls of the log to ACalls and clears the log. False when the log
// was full, so that calls may have been lost.
bool TakeCalls(TCalls& ACalls) {
  const auto count = SIM_FN(MAPISimCallLogCount)();
  for (uint32_t i = 0; i < count; ++i) {
    MAPISimCall call{};
    call.cbSize = sizeof(call);
    if (FAILED(SIM_FN(MAPISimCallLogEntry)(i, &call))) continue;
    const std::wstring method = call.method;
    if (method == L"IMAPITable::QueryRows") ++ACalls.QueryRows;
    if (method == L"IMAPITable::SeekRow") ++ACalls.SeekRow;
  }
  SIM_FN(MAPISimCallLogClear)();
  return count < MAPISIM_CALL_LOG_CAPACITY;
}

double Seconds(std::chrono::steady_clock::duration ADuration) {
  return std::chrono::duration<double>(ADuration).count();
}

TComPtr<IMAPITable> NewTable(uint32_t& AId) {
  std::vector<std::wstring> subjects;
  std::vector<SPropValue> values(2 * kRows);
  std::vector<MAPISimRow> rows(kRows);
  subjects.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    subjects.push_back(L"Subject line " + std::to_wstring(i));
    values[2 * i].ulPropTag = PR_SUBJECT_W;
    values[2 * i].Value.lpszW = subjects.back().data();
    values[2 * i + 1].ulPropTag = PR_MESSAGE_SIZE;
    values[2 * i + 1].Value.l = i;
    rows[i] = MAPISimRow{0, 2, &values[2 * i]};
  }
  TComPtr<IUnknown> unknown;
  TComPtr<IMAPITable> table;
  if (FAILED(SIM_FN(MAPISimCreateTable)(rows.data(), kRows, nullptr, 0, &AId, unknown.put()))) return table;
  unknown.QueryInterface(IID_IMAPITable, table);
  return table;
}

// A walk that calls AChunk(first, last) for consecutive ranges of rows; timed once without
// reading the log, then again with the call log read after every range.
struct TWalkResult {
  double Seconds = 0;
  TCalls Calls;
  int Rows = 0;
  bool Complete = true;  // the call log never overflowed
};

TWalkResult Measure(const std::function<std::unique_ptr<std::function<int(int)>>()>& ANewWalk) {
  TWalkResult result;
  {
    auto walk = ANewWalk();
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < kRows;) {
      const int rows = (*walk)(kRowsPerReading);
      if (rows == 0) break;
      done += rows;
    }
    result.Seconds = Seconds(std::chrono::steady_clock::now() - start);
  }
  SIM_FN(MAPISimCallLogClear)();
  auto walk = ANewWalk();
  for (;;) {
    const int rows = (*walk)(kRowsPerReading);
    result.Complete = TakeCalls(result.Calls) && result.Complete;
    result.Rows += rows;
    if (rows == 0) break;
  }
  return result;
}

// Indexed access: rows in order through GetMAPITableRows.
auto IndexedWalk(IMAPITable* ATable) {
  return [ATable] {
    auto table = std::make_shared<TMAPITable>(ATable);
    table->SetBatchLoad(kBatch);
    auto next = std::make_shared<int>(0);
    return std::make_unique<std::function<int(int)>>([table, next](int ARows) {
      int read = 0;
      while (read < ARows && *next < table->GetCount() && table->GetMAPITableRows(*next)) ++read, ++*next;
      return read;
    });
  };
}

// The cursor walk: GetFirst, then GetNext to the end.
auto CursorWalk(IMAPITable* ATable) {
  return [ATable] {
    auto table = std::make_shared<TMAPITable>(ATable);
    auto started = std::make_shared<bool>(false);
    return std::make_unique<std::function<int(int)>>([table, started](int ARows) {
      int read = 0;
      for (; read < ARows; ++read) {
        const auto row = *started ? table->GetNext() : table->GetFirst();
        *started = true;
        if (!row) break;
      }
      return read;
    });
  };
}

// The baseline: SeekRow to the beginning, then QueryRows of kBatch rows until none come back.
auto PlainWalk(IMAPITable* ATable) {
  return [ATable] {
    LONG sought = 0;
    ATable->SeekRow(BOOKMARK_BEGINNING, 0, &sought);
    return std::make_unique<std::function<int(int)>>([ATable](int ARows) {
      int read = 0;
      while (read < ARows) {
        TRowSet rows;
        if (FAILED(ATable->QueryRows(kBatch, 0, rows.put())) || !rows || rows->cRows == 0) break;
        read += static_cast<int>(rows->cRows);
      }
      return read;
    });
  };
}

void Print(const char* AName, const TWalkResult& AResult, double ABaseline) {
  std::printf("%-22s %8.3f s  ratio %6.2f  rows %6d  QueryRows %7llu  SeekRow %7llu\n", AName, AResult.Seconds,
              ABaseline > 0 ? AResult.Seconds / ABaseline : 0.0, AResult.Rows,
              static_cast<unsigned long long>(AResult.Calls.QueryRows),
              static_cast<unsigned long long>(AResult.Calls.SeekRow));
  if (!AResult.Complete) std::printf("  (the call log overflowed: the counts are too low)\n");
}

void MeasureFilter(TMAPITable& ATable, const char* AName, const TRestriction& ARestriction) {
  const auto start = std::chrono::steady_clock::now();
  ATable.Filter(&ARestriction);
  const int count = ATable.GetCount();
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  ATable.Filter(nullptr);
  std::printf("%-22s %8.3f s  %10.0f rows/s  (%d rows match)\n", AName, seconds, seconds > 0 ? kRows / seconds : 0.0,
              count);
}

}  // namespace

int main() {
  EnsureMAPILoaded();
  if (SIM_FN(MAPISimCreateTable) == nullptr) {
    std::printf("the MAPI simulator is not loaded\n");
    return 1;
  }
  uint32_t id = 0;
  TComPtr<IMAPITable> table = NewTable(id);
  if (!table) {
    std::printf("the table could not be created\n");
    return 1;
  }
  std::printf("%d rows, batch %d\n", kRows, kBatch);
  const TWalkResult plain = Measure(PlainWalk(table.get()));
  Print("plain QueryRows loop", plain, plain.Seconds);
  Print("TMAPITable indexed", Measure(IndexedWalk(table.get())), plain.Seconds);
  Print("TMAPITable cursor", Measure(CursorWalk(table.get())), plain.Seconds);

  TMAPITable filtered(table.get());
  MeasureFilter(filtered, "content restriction", *NewContentRestriction(PR_SUBJECT_W, L"LINE 4", true, true));
  MeasureFilter(filtered, "property restriction",
                *NewPropertyRestriction(PR_MESSAGE_SIZE, prGreater, TValue(int32_t{74999})));
  return 0;
}
