// Simulator tables for the table wrapper's tests: rows "Subject 000" ... with a size and an entry
// id each, the simulator's writer functions, faults, modes and the call log.
#pragma once

#include "Corvane.Table.h"
#include "MAPIMacros.h"
#include "MessagePump.h"
#include "RaisedError.h"
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TableTest {

using namespace Corvane;
using namespace Corvane::MAPI;

// "Subject 007" for row 7.
inline std::wstring SubjectOf(int ARow) {
  wchar_t text[32];
  std::swprintf(text, 32, L"Subject %03d", ARow);
  return text;
}

inline LONG SizeOf(int ARow) { return ARow * 10; }

// The values of one simulator row, kept alive while the row is passed on.
struct TRowData {
  explicit TRowData(int ARow) : Subject(SubjectOf(ARow)), EntryID{0xE0, static_cast<uint8_t>(ARow), 0x01} {
    Values[0].ulPropTag = PR_SUBJECT_W;
    Values[0].Value.lpszW = Subject.data();
    Values[1].ulPropTag = PR_MESSAGE_SIZE;
    Values[1].Value.l = SizeOf(ARow);
    Values[2].ulPropTag = PR_ENTRYID;
    Values[2].Value.bin.cb = static_cast<ULONG>(EntryID.size());
    Values[2].Value.bin.lpb = EntryID.data();
  }
  TRowData(const TRowData&) = delete;
  MAPISimRow Sim() const { return MAPISimRow{0, 3, Values}; }

  std::wstring Subject;
  TBytes EntryID;
  SPropValue Values[3]{};
};

struct TSimTable {
  uint32_t Id = 0;
  TComPtr<IMAPITable> Table;
};

// A table of ARows rows with the columns PR_INSTANCE_KEY, PR_SUBJECT_W, PR_MESSAGE_SIZE, PR_ENTRYID.
inline TSimTable NewSimTable(int ARows) {
  EnsureMAPILoaded();
  std::vector<std::unique_ptr<TRowData>> data;
  std::vector<MAPISimRow> rows;
  for (int i = 0; i < ARows; ++i) {
    data.push_back(std::make_unique<TRowData>(i));
    rows.push_back(data.back()->Sim());
  }
  const uint32_t columns[] = {PR_INSTANCE_KEY, PR_SUBJECT_W, PR_MESSAGE_SIZE, PR_ENTRYID};
  TSimTable result;
  TComPtr<IUnknown> unknown;
  const auto create = MAPISIM_FN(MAPISimCreateTable);
  EXPECT_NE(create, nullptr);
  if (create == nullptr) return result;
  EXPECT_EQ(create(rows.data(), static_cast<uint32_t>(rows.size()), columns, 4, &result.Id, unknown.put()), S_OK);
  EXPECT_EQ(unknown.QueryInterface(IID_IMAPITable, result.Table), S_OK);
  return result;
}

// Row ids count from 1 in the order rows were added; the key is the table id, then the row id.
inline TBytes InstanceKey(uint32_t ATable, uint32_t ARowId) {
  TBytes key(8);
  for (int i = 0; i < 4; ++i) {
    key[i] = static_cast<uint8_t>(ATable >> (8 * i));
    key[4 + i] = static_cast<uint8_t>(ARowId >> (8 * i));
  }
  return key;
}

inline std::wstring SubjectOfRow(TMAPITableRow* ARow) {
  return ARow ? ARow->GetMAPITableFieldOf(PR_SUBJECT_W).GetAsString() : L"(none)";
}

inline void Inject(const wchar_t* AMethod, HRESULT AResult, int ATimes = 1) {
  for (int i = 0; i < ATimes; ++i) ASSERT_EQ(MAPISIM_FN(MAPISimInjectFault)(AMethod, AResult), S_OK);
}

inline void SetMode(const wchar_t* AName, uint32_t AValue) {
  ASSERT_EQ(MAPISIM_FN(MAPISimSetMode)(AName, AValue), S_OK);
}

// The calls of the log whose method is "IMAPITable::" + AMethod, as "detail" texts.
inline std::vector<std::wstring> CallsOf(const std::wstring& AMethod) {
  std::vector<std::wstring> details;
  for (const auto& call : CorvaneTest::SimCallLog())
    if (call.Method == L"IMAPITable::" + AMethod) details.push_back(call.Detail);
  return details;
}

using CorvaneTest::CodeOf;
using CorvaneTest::MessageOf;

using CorvaneTest::Pump;
using CorvaneTest::PumpUntil;

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSim = NewSimTable(100);
    ASSERT_TRUE(FSim.Table);
  }
  TSimTable FSim;
};

}  // namespace TableTest
