// Logs on to the default profile through the installed library and prints what it found: the
// profile, the mailbox and a property tag's name from the shared units.
#include "Corvane.Session.h"
#include "Corvane.Store.h"
#include "Shared.PropTags.Lookup.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

void Print(const std::wstring& AText) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, AText.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.c_str(), -1, text.data(), size, nullptr, nullptr);
  std::printf("%s\n", text.c_str());
}

}  // namespace

int main() {
  try {
    Corvane::TMAPISession session(Corvane::TInitFlags(), true);
    session.LogOn(Corvane::TLogonFlags());
    Print(L"Profile: " + session.GetProfileName());
    Corvane::TMAPIStore* store = session.GetMsgStores().GetExchangePrivateStore();
    Print(L"Mailbox: " + (store != nullptr ? store->GetDisplayName() : L"(none)"));
    Print(L"Tag: " + Shared::PropTagName(0x0037001F));
    return 0;
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
}
