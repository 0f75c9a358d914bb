// Shared by the table tests: the toolchain's MAPI headers (the simulator's own side of the
// boundary), rows built from owned values, holders, and readers of table contents.
#pragma once

#include "SimMapi.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace SimTable {

using SimTest::Audit;
using SimTest::TBuffer;
using SimTest::TRows;

inline constexpr ULONG kName = PR_DISPLAY_NAME_W;
inline constexpr ULONG kNameA = PR_DISPLAY_NAME_A;
inline constexpr ULONG kSubjectA = PR_SUBJECT_A;  // stored 8-bit
inline constexpr ULONG kImportance = PR_IMPORTANCE;
inline constexpr ULONG kPriority = PR_PRIORITY;
inline constexpr ULONG kFlags = PR_MESSAGE_FLAGS;
inline constexpr ULONG kRead = PR_READ_RECEIPT_REQUESTED;  // PT_BOOLEAN
inline constexpr ULONG kBytes = PR_SEARCH_KEY;             // PT_BINARY
inline constexpr ULONG kTime = PR_MESSAGE_DELIVERY_TIME;
inline constexpr ULONG kKeywords = PROP_TAG(PT_MV_UNICODE, 0x8010);
inline constexpr ULONG kNumbers = PROP_TAG(PT_MV_LONG, 0x8011);

// One row's values; every text, byte and array it points to is owned here.
class TRow {
 public:
  TRow& Text(ULONG ATag, const std::wstring& AText) {
    SPropValue& v = Add(ATag);
    v.Value.lpszW = FTexts.emplace_back(AText).data();
    return *this;
  }
  TRow& Ansi(ULONG ATag, const std::string& AText) {
    SPropValue& v = Add(ATag);
    v.Value.lpszA = FAnsi.emplace_back(AText).data();
    return *this;
  }
  TRow& Long(ULONG ATag, LONG AValue) {
    Add(ATag).Value.l = AValue;
    return *this;
  }
  TRow& Bool(ULONG ATag, bool AValue) {
    Add(ATag).Value.b = AValue ? 7 : 0;  // any non-zero value is true
    return *this;
  }
  TRow& Time(ULONG ATag, uint64_t AValue) {
    Add(ATag).Value.ft = FILETIME{static_cast<DWORD>(AValue), static_cast<DWORD>(AValue >> 32)};
    return *this;
  }
  TRow& Bytes(ULONG ATag, std::initializer_list<BYTE> ABytes) {
    auto& bytes = FBytes.emplace_back(ABytes);
    Add(ATag).Value.bin = SBinary{static_cast<ULONG>(bytes.size()), bytes.data()};
    return *this;
  }
  TRow& Texts(ULONG ATag, std::initializer_list<std::wstring> ATexts) {
    auto& pointers = FPointers.emplace_back();
    for (const auto& text : ATexts) pointers.push_back(FTexts.emplace_back(text).data());
    SPropValue& v = Add(ATag);
    v.Value.MVszW = SWStringArray{static_cast<ULONG>(pointers.size()), pointers.data()};
    return *this;
  }
  TRow& Longs(ULONG ATag, std::initializer_list<LONG> AValues) {
    auto& values = FLongs.emplace_back(AValues);
    Add(ATag).Value.MVl = SLongArray{static_cast<ULONG>(values.size()), values.data()};
    return *this;
  }
  TRow& Remove(ULONG AId) {
    Add(PROP_TAG(PT_NULL, AId));
    return *this;
  }
  MAPISimRow Sim() const { return MAPISimRow{0, static_cast<uint32_t>(FValues.size()), FValues.data()}; }

 private:
  SPropValue& Add(ULONG ATag) {
    FValues.push_back(SPropValue{ATag, 0, {}});
    return FValues.back();
  }
  std::vector<SPropValue> FValues;
  std::deque<std::wstring> FTexts;
  std::deque<std::string> FAnsi;
  std::deque<std::vector<BYTE>> FBytes;
  std::deque<std::vector<LPWSTR>> FPointers;
  std::deque<std::vector<LONG>> FLongs;
};

// A counted reference to a table view.
class TTable {
 public:
  TTable() = default;
  explicit TTable(IUnknown* AUnknown) {
    if (AUnknown) {
      AUnknown->QueryInterface(IID_IMAPITable, reinterpret_cast<void**>(&FTable));
      AUnknown->Release();
    }
  }
  ~TTable() {
    if (FTable) FTable->Release();
  }
  TTable(TTable&& AOther) noexcept : FTable(AOther.FTable) { AOther.FTable = nullptr; }
  TTable& operator=(TTable&& AOther) noexcept {
    std::swap(FTable, AOther.FTable);
    return *this;
  }
  IMAPITable* operator->() const { return FTable; }
  IMAPITable* get() const { return FTable; }

 private:
  IMAPITable* FTable = nullptr;
};

// A table made of ARows (whose display names identify them), and its first view.
struct TCreated {
  uint32_t Id = 0;
  TTable Table;
};
inline TCreated CreateTable(const std::vector<TRow>& ARows, std::vector<uint32_t> AColumns = {}) {
  std::vector<MAPISimRow> rows;
  for (const TRow& row : ARows) rows.push_back(row.Sim());
  TCreated created;
  IUnknown* table = nullptr;
  EXPECT_EQ(
      MAPISimCreateTable(rows.data(), static_cast<uint32_t>(rows.size()), AColumns.empty() ? nullptr : AColumns.data(),
                         static_cast<uint32_t>(AColumns.size()), &created.Id, &table),
      S_OK);
  created.Table = TTable(table);
  return created;
}

inline TTable OpenView(uint32_t AId) {
  IUnknown* table = nullptr;
  EXPECT_EQ(MAPISimOpenTableView(AId, &table), S_OK);
  return TTable(table);
}

inline std::wstring NameOf(const SRow& ARow) {
  for (ULONG i = 0; i < ARow.cValues; ++i)
    if (ARow.lpProps[i].ulPropTag == kName) return ARow.lpProps[i].Value.lpszW;
  return L"?";
}

// The display names of the rows of one QueryRows call, in order, separated by spaces.
inline std::wstring Names(const TRows& ARows) {
  std::wstring out;
  for (ULONG i = 0; i < ARows.Count(); ++i) out += (i ? L" " : L"") + NameOf(ARows[i]);
  return out;
}

// Shows only the display name.
inline void NameColumn(IMAPITable* ATable) {
  SizedSPropTagArray(1, columns) = {1, {kName}};
  ASSERT_EQ(ATable->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
}

// QueryRows(ACount) and the names it returned.
inline std::wstring Query(IMAPITable* ATable, LONG ACount, ULONG AFlags = 0) {
  TRows rows;
  EXPECT_EQ(ATable->QueryRows(ACount, AFlags, rows.put()), S_OK);
  return Names(rows);
}

// Every row from the beginning, the cursor left at the end.
inline std::wstring AllNames(IMAPITable* ATable) {
  EXPECT_EQ(ATable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  return Query(ATable, 1000);
}

inline ULONG Position(IMAPITable* ATable) {
  ULONG row = 0, numerator = 0, denominator = 0;
  EXPECT_EQ(ATable->QueryPosition(&row, &numerator, &denominator), S_OK);
  return row;
}

// The PR_INSTANCE_KEY the simulator gives row ARowId of table ATableId.
inline std::vector<BYTE> InstanceKey(uint32_t ATableId, uint32_t ARowId) {
  std::vector<BYTE> key;
  for (const uint32_t part : {ATableId, ARowId})
    for (int shift = 0; shift < 32; shift += 8) key.push_back(static_cast<BYTE>(part >> shift));
  return key;
}

}  // namespace SimTable
