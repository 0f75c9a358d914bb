// MAPI memory: chains, alignment, fresh-block fill, and the misuse the checking mode reports.
#include "SimCore.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using namespace SimCore;

namespace {

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; }

}  // namespace

TEST(Memory, FreeingTheRootReleasesTheWholeChain) {
  void* root = nullptr;
  void* child = nullptr;
  void* grandchild = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(16, &root), S_OK);
  ASSERT_EQ(MAPIAllocateMore(8, root, &child), S_OK);
  // Chained to a chained block: joins the root's chain.
  ASSERT_EQ(MAPIAllocateMore(8, child, &grandchild), S_OK);
  EXPECT_EQ(Audit().liveBlocks, 1u);

  EXPECT_EQ(MAPIFreeBuffer(root), 0u);
  EXPECT_EQ(Audit().liveBlocks, 0u);
  EXPECT_EQ(Audit().memoryProblems, 0u);

  // The grandchild went with the root: chaining to it now is chaining to a freed block.
  void* late = reinterpret_cast<void*>(1);
  EXPECT_EQ(MAPIAllocateMore(8, grandchild, &late), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(Audit().memoryProblems, 1u);
  MAPISimClearMemoryProblems();
}

TEST(Memory, BlocksOfEverySizeAreAlignedAndDistinct) {
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(0, &root), S_OK);
  ASSERT_NE(root, nullptr);  // a zero-size block is a real block
  EXPECT_TRUE(Aligned(root));
  std::vector<void*> seen{root};
  for (ULONG size : {0u, 1u, 3u, 7u, 8u, 13u, 24u, 100u, 4097u}) {
    void* fresh = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(size, &fresh), S_OK) << size;
    void* chained = nullptr;
    ASSERT_EQ(MAPIAllocateMore(size, root, &chained), S_OK) << size;
    for (void* p : {fresh, chained}) {
      EXPECT_NE(p, nullptr) << size;
      EXPECT_TRUE(Aligned(p)) << size;
      EXPECT_EQ(std::find(seen.begin(), seen.end(), p), seen.end()) << size;
      seen.push_back(p);
    }
    EXPECT_EQ(MAPIFreeBuffer(fresh), 0u);
  }
  EXPECT_EQ(MAPIFreeBuffer(root), 0u);
}

TEST(Memory, NewBlocksAreFilledWithThePoisonPattern) {
  BYTE* root = nullptr;
  BYTE* chained = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(64, reinterpret_cast<void**>(&root)), S_OK);
  ASSERT_EQ(MAPIAllocateMore(40, root, reinterpret_cast<void**>(&chained)), S_OK);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(root[i], MAPISIM_FRESH_BLOCK_FILL) << i;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(chained[i], MAPISIM_FRESH_BLOCK_FILL) << i;
  MAPIFreeBuffer(root);
}

TEST(Memory, FreeingNullIsAccepted) {
  EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
  FreeProws(nullptr);
  FreePadrlist(nullptr);
  EXPECT_EQ(Audit().memoryProblems, 0u);
}

// Each misuse is refused without touching the memory involved, and reported once.
struct TMisuse {
  const char* Name;
  std::function<void()> Provoke;
  const wchar_t* Report;
};
void PrintTo(const TMisuse& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class MemoryMisuse : public ::testing::TestWithParam<TMisuse> {};

TEST_P(MemoryMisuse, IsReportedInTheAudit) {
  GetParam().Provoke();
  EXPECT_EQ(Audit().memoryProblems, 1u);
  const std::wstring report = AuditReport();
  EXPECT_TRUE(Contains(report, GetParam().Report)) << "report:\n" << report;
  MAPISimClearMemoryProblems();
  EXPECT_EQ(Audit().memoryProblems, 0u);
  EXPECT_EQ(Audit().liveBlocks, 0u);
}

const TMisuse kMisuses[] = {
    {"DoubleFree",
     [] {
       void* p = nullptr;
       ASSERT_EQ(MAPIAllocateBuffer(8, &p), S_OK);
       EXPECT_EQ(MAPIFreeBuffer(p), 0u);
       EXPECT_NE(MAPIFreeBuffer(p), 0u);
     },
     L"was already freed"},
    {"ForeignPointer",
     [] {
       static int notMapiMemory = 0;
       EXPECT_NE(MAPIFreeBuffer(&notMapiMemory), 0u);
     },
     L"is not a MAPI block"},
    {"ChainedBlockFreedAsRoot",
     [] {
       void* root = nullptr;
       void* child = nullptr;
       ASSERT_EQ(MAPIAllocateBuffer(8, &root), S_OK);
       ASSERT_EQ(MAPIAllocateMore(8, root, &child), S_OK);
       EXPECT_NE(MAPIFreeBuffer(child), 0u);
       EXPECT_EQ(MAPIFreeBuffer(root), 0u);  // the child is still in the chain and goes with it
     },
     L"only the root block may be freed"},
    {"AllocateMoreOnAFreedParent",
     [] {
       void* parent = nullptr;
       ASSERT_EQ(MAPIAllocateBuffer(8, &parent), S_OK);
       MAPIFreeBuffer(parent);
       void* child = reinterpret_cast<void*>(1);
       EXPECT_EQ(MAPIAllocateMore(8, parent, &child), MAPI_E_INVALID_PARAMETER);
       EXPECT_EQ(child, nullptr);
     },
     L"was already freed"},
    {"AllocateMoreOnAForeignParent",
     [] {
       static int notMapiMemory = 0;
       void* child = reinterpret_cast<void*>(1);
       EXPECT_EQ(MAPIAllocateMore(8, &notMapiMemory, &child), MAPI_E_INVALID_PARAMETER);
       EXPECT_EQ(child, nullptr);
     },
     L"is not a MAPI block"},
    {"AllocateMoreOnNull",
     [] {
       void* child = reinterpret_cast<void*>(1);
       EXPECT_EQ(MAPIAllocateMore(8, nullptr, &child), MAPI_E_INVALID_PARAMETER);
       EXPECT_EQ(child, nullptr);
     },
     L"parent block is NULL"},
    {"WritePastTheEnd",
     [] {
       BYTE* p = nullptr;
       ASSERT_EQ(MAPIAllocateBuffer(5, reinterpret_cast<void**>(&p)), S_OK);
       p[5] = 0;  // lands on the simulator's guard bytes
       EXPECT_EQ(MAPIFreeBuffer(p), 0u);
     },
     L"was written past its end"},
    {"RowSetThatIsNotMapiMemory",
     [] {
       static SRowSet notMapiMemory{};
       FreeProws(&notMapiMemory);
     },
     L"is not a MAPI block"},
};

INSTANTIATE_TEST_SUITE_P(Memory, MemoryMisuse, ::testing::ValuesIn(kMisuses),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Memory, FreeProwsAndFreePadrlistFreeEveryRowAndTheSet) {
  const auto propsBlock = [] {
    LPSPropValue props = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&props)), S_OK);
    return props;
  };
  LPSRowSet rows = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(CbNewSRowSet(3), reinterpret_cast<void**>(&rows)), S_OK);
  rows->cRows = 3;
  for (ULONG i = 0; i < 3; ++i) rows->aRow[i] = SRow{0, 2, propsBlock()};
  LPADRLIST list = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(CbNewADRLIST(2), reinterpret_cast<void**>(&list)), S_OK);
  list->cEntries = 2;
  for (ULONG i = 0; i < 2; ++i) list->aEntries[i] = ADRENTRY{0, 2, propsBlock()};
  EXPECT_EQ(Audit().liveBlocks, 7u);

  FreeProws(rows);
  FreePadrlist(list);
  EXPECT_EQ(Audit().liveBlocks, 0u);
}

TEST(Memory, TheReportNamesALeakedBlockAndWhereItCameFrom) {
  EXPECT_EQ(AuditReport(), L"clean\n");
  void* leaked = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(24, &leaked), S_OK);
  const std::wstring report = AuditReport();
  EXPECT_TRUE(Contains(report, L"live MAPI blocks: 1")) << report;
  EXPECT_TRUE(Contains(report, L"24 bytes")) << report;
  EXPECT_TRUE(Contains(report, L"from MAPIAllocateBuffer")) << report;
  MAPIFreeBuffer(leaked);
}
