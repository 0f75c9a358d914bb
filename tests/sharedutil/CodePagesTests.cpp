// Code pages: which pages are usable, the encoding cache, 8-bit text and body decoding.
#include "Shared.Util.CodePages.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

using namespace Shared;

namespace {

TBytes Bytes(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// An installed code page that is not the ANSI page of this run.
uint32_t OtherInstalledPage() { return ::GetACP() == 1250 ? 1251 : 1250; }

}  // namespace

TEST(CodePages, NormalizeKeepsUsablePagesAndFallsBackToAnsi) {
  constexpr uint32_t Ansi = 0;  // stands for GetACP()
  const struct {
    uint32_t Page, Expected;
  } cases[] = {
      {0, Ansi},    {1200, Ansi}, {1201, Ansi},   {12345, Ansi}, {0xFFFFFFFF, Ansi},
      {1252, 1252}, {1250, 1250}, {65001, 65001}, {932, 932},
  };
  for (const auto& c : cases) {
    const uint32_t expected = c.Expected == Ansi ? ::GetACP() : c.Expected;
    EXPECT_EQ(NormalizeCodePage(c.Page), expected) << "page " << c.Page;
  }
  EXPECT_EQ(NormalizeCodePage(::GetACP()), ::GetACP());
}

TEST(CodePages, EncodingOfIsCachedPerPage) {
  const uint32_t page = OtherInstalledPage();
  const TTextEncoding& first = EncodingOf(page);
  EXPECT_EQ(&EncodingOf(page), &first);
  EXPECT_EQ(first.GetCodePage(), page);

  // The ANSI page, and every page the system cannot encode with, share the ANSI encoding.
  const TTextEncoding& ansi = EncodingOf(::GetACP());
  EXPECT_EQ(ansi.GetCodePage(), ::GetACP());
  for (const uint32_t unusable : {0u, 1200u, 1201u, 12345u}) EXPECT_EQ(&EncodingOf(unusable), &ansi) << unusable;
  EXPECT_NE(&first, &ansi);
}

TEST(CodePages, EncodingOfMadeOnceUnderConcurrentFirstUse) {
  constexpr int ThreadCount = 8;
  std::vector<const TTextEncoding*> seen(ThreadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) threads.emplace_back([&seen, i] { seen[i] = &EncodingOf(437); });
  for (auto& thread : threads) thread.join();
  for (const auto* encoding : seen) EXPECT_EQ(encoding, seen.front());
  EXPECT_EQ(seen.front()->GetCodePage(), 437u);
}

TEST(CodePages, BytesAndTextConvertBothWays) {
  const struct {
    std::string_view Bytes;
    uint32_t Page;
    std::wstring_view Text;
  } cases[] = {
      {"\x80", 1252, L"\u20AC"},
      {"\xC4\xEE\xEC", 1251, L"\u0414\u043E\u043C"},
      {"\x82\xA0", 932, L"\u3042"},
      {"caf\xC3\xA9", 65001, L"caf\u00E9"},
      {"", 1252, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BytesToText(Bytes(c.Bytes), c.Page), c.Text) << "page " << c.Page;
    EXPECT_EQ(TextToBytes(std::wstring(c.Text), c.Page), Bytes(c.Bytes)) << "page " << c.Page;
  }
  // An unusable page converts with the ANSI page.
  EXPECT_EQ(BytesToText(Bytes("\x80\xE9"), 12345), BytesToText(Bytes("\x80\xE9"), ::GetACP()));
}

TEST(CodePages, WideToUtf8) {
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(L"Out of Office"), "Out of Office");
  EXPECT_EQ(WideToUtf8(L"caf\u00E9 \u20AC"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800)) + L"x"), "\xEF\xBF\xBDx");  // a lone surrogate
}

TEST(CodePages, MultiByteFlagsFollowThePagesThatAcceptOnlyZero) {
  const struct {
    uint32_t Page;
    DWORD Flags;
  } cases[] = {
      {42, 0},
      {50220, 0},
      {50221, 0},
      {50222, 0},
      {50225, 0},
      {50227, 0},
      {50229, 0},
      {54936, 0},
      {57002, 0},
      {57006, 0},
      {57011, 0},
      {65000, 0},
      {65001, 0},
      {0, MB_PRECOMPOSED},
      {1252, MB_PRECOMPOSED},
      {50223, MB_PRECOMPOSED},
      {50228, MB_PRECOMPOSED},
      {57001, MB_PRECOMPOSED},
      {57012, MB_PRECOMPOSED},
      {932, MB_PRECOMPOSED},
  };
  for (const auto& c : cases) EXPECT_EQ(MultiByteFlagsOf(c.Page), c.Flags) << "page " << c.Page;
}

TEST(CodePages, AnsiToWide) {
  const struct {
    const char* Text;
    uint32_t Page;
    std::wstring_view Expected;
  } cases[] = {
      {"\x80 x", 1252, L"\u20AC x"},
      {"caf\xC3\xA9", 65001, L"caf\u00E9"},
      // UTF-7 and Symbol refuse MB_PRECOMPOSED: they convert only with flags 0. Symbol maps
      // 0x20-0xFF to U+F020-U+F0FF.
      {"+AKM-", 65000, L"\u00A3"},
      {"abc", 42, L"\uF061\uF062\uF063"},
      {"", 1252, L""},
      {nullptr, 1252, L""},
      {"abc", 12345, L""},  // not installed
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToWide(c.Text, c.Page), c.Expected) << "page " << c.Page;
  // Code page 0 is the ANSI page.
  EXPECT_EQ(AnsiToWide("\x80\xE9", 0), AnsiToWide("\x80\xE9", ::GetACP()));
}

TEST(CodePages, BodyCodePage) {
  const struct {
    uint32_t PropId, Message, Internet, Expected;
  } cases[] = {
      {0x1013, 1252, 65001, 65001}, {0x1000, 1252, 65001, 1252}, {0x1013, 1252, 1200, 1252}, {0x1013, 1252, 1201, 1252},
      {0x1013, 1252, 0, 1252},      {0x1013, 1250, 12345, 1250}, {0x1013, 1252, 932, 932},   {0x1035, 1250, 1251, 1250},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BodyCodePage(c.PropId, c.Message, c.Internet), c.Expected)
        << std::hex << c.PropId << std::dec << " " << c.Message << " " << c.Internet;
  EXPECT_EQ(BodyCodePage(0x1013, 0, 0), ::GetACP());
}

TEST(CodePages, DecodeStrict) {
  const struct {
    std::string_view Bytes;
    uint32_t Page;
    bool Decodes;
    std::wstring_view Text;
  } cases[] = {
      {"caf\xC3\xA9", 65001, true, L"caf\u00E9"},
      {"caf\xE9", 65001, false, L""},
      {"\x82\xA0", 932, true, L"\u3042"},
      {"\x82", 932, false, L""},          // a lead byte without its trail byte
      {"+AKM-", 65000, true, L"\u00A3"},  // UTF-7 refuses the strict flag: decoded leniently
      {"", 65001, true, L""},
  };
  for (const auto& c : cases) {
    const auto text = DecodeStrict(Bytes(c.Bytes), c.Page);
    ASSERT_EQ(text.has_value(), c.Decodes) << "page " << c.Page;
    if (text) {
      EXPECT_EQ(*text, c.Text);
    }
  }
}

TEST(CodePages, DecodeBodyBytesFallsBackToTheMessagePage) {
  const struct {
    uint32_t PropId;
    std::string_view Bytes;
    uint32_t Message, Internet;
    std::wstring_view Text;
  } cases[] = {
      {0x1013, "caf\xC3\xA9", 1252, 65001, L"caf\u00E9"},
      {0x1013, "caf\xE9", 1252, 65001, L"caf\u00E9"},  // not UTF-8: the message page
      {0x1000, "caf\xC3\xA9", 1252, 65001, L"caf\u00C3\u00A9"},
      {0x1013, "\x82\xA0", 1252, 932, L"\u3042"},
      {0x1013, "\x82", 1252, 932, L"\u201A"},
      {0x1013, "+AKM-", 1252, 65000, L"\u00A3"},
      {0x1013, "\xC4\xEE\xEC", 1251, 1200, L"\u0414\u043E\u043C"},
      {0x1013, "", 1252, 65001, L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeBodyBytes(c.PropId, Bytes(c.Bytes), c.Message, c.Internet), c.Text)
        << std::hex << c.PropId << std::dec << " " << c.Message << " " << c.Internet;
}

TEST(CodePages, EncodeBodyTextFallsBackToUtf8) {
  const struct {
    std::wstring_view Text;
    uint32_t Message, Internet;
    std::string_view Bytes;
    uint32_t Used;
  } cases[] = {
      {L"caf\u00E9", 1252, 0, "caf\xE9", 1252},
      {L"caf\u00E9", 1252, 65001, "caf\xC3\xA9", 65001},
      {L"\u0414\u043E\u043C", 1251, 1200, "\xC4\xEE\xEC", 1251},
      {L"\u0414\u043E\u043C", 1252, 0, "\xD0\x94\xD0\xBE\xD0\xBC", 65001},
      {L"\u0101", 1252, 0, "\xC4\x81", 65001},  // 1252 holds only a best fit ("a")
      {L"", 1252, 65001, "", 0},
  };
  for (const auto& c : cases) {
    uint32_t used = 0xDEAD;
    EXPECT_EQ(EncodeBodyText(std::wstring(c.Text), c.Message, c.Internet, used), Bytes(c.Bytes))
        << c.Message << " " << c.Internet;
    EXPECT_EQ(used, c.Used) << c.Message << " " << c.Internet;
  }
}
