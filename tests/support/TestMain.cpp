// main() of every test executable: runs GoogleTest and checks the simulator's audit after each test.
#include "SimAudit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& AText) {
  const int cb =
      ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(cb), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), out.data(), cb, nullptr, nullptr);
  return out;
}

// Every test starts with a reset simulator and must leave its audit as it found it: no MAPI block,
// object, advise connection or bookmark more, and no memory or protocol problem. OnTestEnd runs after the
// fixture is destroyed and while the test is still the current one (and before the result printer
// reports it), so a failure added here fails that test. A leak is charged to the test that made it;
// later tests are measured against what it left.
class TSimAuditListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    CorvaneTest::SimReset();
    FAtStart = CorvaneTest::SimReadAudit();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    const MAPISimAudit now = CorvaneTest::SimReadAudit();
    const bool leaked = now.liveBlocks > FAtStart.liveBlocks || now.liveObjects > FAtStart.liveObjects ||
                        now.adviseConnections > FAtStart.adviseConnections || now.bookmarks > FAtStart.bookmarks ||
                        now.clientReferences > FAtStart.clientReferences;
    if (!leaked && now.memoryProblems == 0 && now.protocolProblems == 0) return;
    ADD_FAILURE() << "the simulator's audit is not clean after this test:\n" << Utf8(CorvaneTest::SimAuditReport());
    if (const auto clear = MAPISIM_FN(MAPISimClearMemoryProblems)) clear();
    CorvaneTest::SimReset();  // the protocol problems
  }

 private:
  MAPISimAudit FAtStart{};
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Appended after the default printer, so it hears of a test's end first.
  ::testing::UnitTest::GetInstance()->listeners().Append(new TSimAuditListener);
  return RUN_ALL_TESTS();
}
