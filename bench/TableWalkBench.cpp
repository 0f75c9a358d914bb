// Walks a 100 000-row simulator table through TMAPITable (indexed access and the cursor walk) and
// with two plain QueryRows loops of the same batch size: a bare one, and one that also copies every
// value it reads into a std::wstring or an integer, as a caller of the walks has them. Prints the
// QueryRows/SeekRow calls of each, counted from the simulator's call log, and the time ratios
// against both loops. Then measures how many rows per second the simulator's restriction
// evaluation gets through, by Filter.
#include "Corvane.Table.h"
#include "MAPIMacros.h"
#include "SimControl.h"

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

// The calls a walk's cost is counted in.
const std::vector<std::wstring> kCounted = {L"IMAPITable::QueryRows", L"IMAPITable::SeekRow"};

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

template <class TNewWalk>
Bench::TWalkResult Measure(TNewWalk ANewWalk) {
  return Bench::MeasureWalk(ANewWalk, kCounted, kRowsPerReading);
}

// Indexed access: rows in order through GetMAPITableRows.
auto IndexedWalk(IMAPITable* ATable) {
  return [ATable] {
    auto table = std::make_shared<TMAPITable>(ATable);
    table->SetBatchLoad(kBatch);
    auto next = std::make_shared<int>(0);
    return Bench::TWalk([table, next](int ARows) {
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
    table->SetBatchLoad(kBatch);
    auto started = std::make_shared<bool>(false);
    return Bench::TWalk([table, started](int ARows) {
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

// What a reader keeps of a value: its text or its number.
struct TCopied {
  std::wstring Text;
  int64_t Number = 0;
};

void CopyValues(const SRow& ARow, std::vector<TCopied>& ATo) {
  for (ULONG i = 0; i < ARow.cValues; ++i) {
    const SPropValue& value = ARow.lpProps[i];
    TCopied copied;
    switch (PROP_TYPE(value.ulPropTag)) {
      case PT_UNICODE: copied.Text = value.Value.lpszW; break;
      case PT_LONG: copied.Number = value.Value.l; break;
      case PT_BINARY: copied.Text.assign(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb); break;
      default: break;
    }
    ATo.push_back(std::move(copied));
  }
}

// The baselines: SeekRow to the beginning, then QueryRows of kBatch rows until none come back;
// ACopy also copies every value.
auto PlainWalk(IMAPITable* ATable, bool ACopy) {
  return [ATable, ACopy] {
    LONG sought = 0;
    ATable->SeekRow(BOOKMARK_BEGINNING, 0, &sought);
    auto kept = std::make_shared<std::vector<TCopied>>();
    return Bench::TWalk([ATable, ACopy, kept](int ARows) {
      int read = 0;
      while (read < ARows) {
        TRowSet rows;
        if (FAILED(ATable->QueryRows(kBatch, 0, rows.put())) || !rows || rows->cRows == 0) break;
        for (ULONG i = 0; ACopy && i < rows->cRows; ++i) {
          kept->clear();
          CopyValues(rows->aRow[i], *kept);
        }
        read += static_cast<int>(rows->cRows);
      }
      return read;
    });
  };
}

void Print(const char* AName, const Bench::TWalkResult& AResult, double ABare, double ACopying) {
  std::printf("%-22s %8.3f s  ratio %6.2f bare %6.2f copying  rows %6d  QueryRows %7llu  SeekRow %7llu\n", AName,
              AResult.Seconds, ABare > 0 ? AResult.Seconds / ABare : 0.0,
              ACopying > 0 ? AResult.Seconds / ACopying : 0.0, AResult.Rows,
              static_cast<unsigned long long>(AResult.Calls[0]), static_cast<unsigned long long>(AResult.Calls[1]));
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
  const Bench::TWalkResult bare = Measure(PlainWalk(table.get(), false));
  const Bench::TWalkResult copying = Measure(PlainWalk(table.get(), true));
  Print("bare QueryRows loop", bare, bare.Seconds, copying.Seconds);
  Print("copying QueryRows loop", copying, bare.Seconds, copying.Seconds);
  Print("TMAPITable indexed", Measure(IndexedWalk(table.get())), bare.Seconds, copying.Seconds);
  Print("TMAPITable cursor", Measure(CursorWalk(table.get())), bare.Seconds, copying.Seconds);

  TMAPITable filtered(table.get());
  MeasureFilter(filtered, "content restriction", *NewContentRestriction(PR_SUBJECT_W, L"LINE 4", true, true));
  MeasureFilter(filtered, "property restriction",
                *NewPropertyRestriction(PR_MESSAGE_SIZE, prGreater, TValue(int32_t{74999})));
  return 0;
}
