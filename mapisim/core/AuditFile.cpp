#include "core/AuditFile.h"

#include "core/Text.h"

namespace mapisim {
namespace {

constexpr wchar_t kFirstLine[] = L"mapisim audit 1";
constexpr wchar_t kTaken[] = L" taken";
constexpr wchar_t kNotReached[] = L" not reached";

// The line that starts at `pos` without its end ("\n" or "\r\n"); `pos` moves past it.
bool NextLine(std::wstring_view text, size_t& pos, std::wstring_view& line) {
  if (pos >= text.size()) return false;
  size_t end = text.find(L'\n', pos);
  if (end == std::wstring_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  if (line.ends_with(L'\r')) line.remove_suffix(1);
  pos = end + 1;
  return true;
}

bool ParseFaultLine(std::wstring_view value, ProcessFault& fault) {
  bool taken = value.ends_with(kTaken);
  if (!taken && !value.ends_with(kNotReached)) return false;
  value.remove_suffix(taken ? std::size(kTaken) - 1 : std::size(kNotReached) - 1);
  std::vector<ProcessFault> parsed;
  std::wstring error;
  if (!ParseFaultList(value, parsed, error) || parsed.size() != 1) return false;
  fault = parsed.front();
  fault.taken = taken;
  return true;
}

// One "key: value" line of the head; false for a key it does not know or a bad value.
bool ParseHeadLine(std::wstring_view key, std::wstring_view value, AuditFile& audit) {
  if (key == L"program") {
    audit.program = value;
  } else if (key == L"process") {
    audit.processId = 0;
    for (wchar_t c : value) {
      if (c < L'0' || c > L'9' || audit.processId > 0xFFFFFFFFu / 10) return false;
      audit.processId = audit.processId * 10 + (c - L'0');
    }
    return !value.empty();
  } else if (key == L"written") {
    audit.written = value;
  } else if (key == L"fault") {
    ProcessFault fault;
    if (!ParseFaultLine(value, fault)) return false;
    audit.faults.push_back(std::move(fault));
  } else if (key == L"result") {
    audit.clean = value == L"clean";
    return audit.clean || value == L"problems";
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string FormatAuditFile(const AuditFile& audit) {
  std::wstring text = std::wstring(kFirstLine) + L"\r\nprogram: " + audit.program + L"\r\nprocess: " +
                      std::to_wstring(audit.processId) + L"\r\nwritten: " + audit.written + L"\r\n";
  for (const ProcessFault& fault : audit.faults)
    text += L"fault: " + FaultText(fault) + (fault.taken ? kTaken : kNotReached) + L"\r\n";
  text += audit.clean ? L"result: clean\r\n" : L"result: problems\r\n";
  for (wchar_t c : audit.report) text += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  return ToCodePage(text, CP_UTF8);
}

bool ParseAuditFile(std::string_view bytes, AuditFile& audit, std::wstring& error) {
  const std::wstring text = FromCodePage(bytes, CP_UTF8);
  audit = AuditFile{};
  size_t pos = 0;
  std::wstring_view line;
  if (!NextLine(text, pos, line) || line != kFirstLine) {
    error = L"it does not start with \"" + std::wstring(kFirstLine) + L"\"";
    return false;
  }
  bool result = false;
  for (size_t number = 2; !result; ++number) {
    if (!NextLine(text, pos, line)) {
      error = L"it ends before its \"result:\" line";
      return false;
    }
    const size_t colon = line.find(L": ");
    result = line.starts_with(L"result: ");
    if (colon == std::wstring_view::npos || !ParseHeadLine(line.substr(0, colon), line.substr(colon + 2), audit)) {
      error = L"line " + std::to_wstring(number) + L" is not understood: \"" + std::wstring(line) + L"\"";
      return false;
    }
  }
  if (audit.program.empty() || audit.processId == 0 || audit.written.empty()) {
    error = L"it lacks the program, the process or the time it was written";
    return false;
  }
  while (NextLine(text, pos, line)) audit.report += std::wstring(line) + L"\n";
  return true;
}

}  // namespace mapisim
