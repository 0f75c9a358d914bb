#include "admin/ProfileCommands.h"

#include "admin/Console.h"
#include "session/Fixtures.h"
#include "session/Profiles.h"
#include "core/Text.h"

#include <optional>

namespace mapisim::admin {
namespace {

// The arguments of a profile command: its options taken out, the rest in order.
struct Parsed {
  std::wstring dataDirectory;
  std::wstring kind = ProfileKinds().front();
  bool makeDefault = false;
  bool ifNoProfiles = false;
  std::vector<std::wstring> positional;
};

// Options a command does not take are refused.
std::optional<Parsed> Parse(const std::vector<std::wstring>& args, bool creating, bool seeding = false) {
  Parsed parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == L"--data" && hasValue) {
      parsed.dataDirectory = args[++i];
    } else if (creating && a == L"--kind" && hasValue) {
      parsed.kind = args[++i];
    } else if (creating && a == L"--default") {
      parsed.makeDefault = true;
    } else if (seeding && a == L"--if-no-profiles") {
      parsed.ifNoProfiles = true;
    } else if (a.starts_with(L"--")) {
      return std::nullopt;
    } else {
      parsed.positional.push_back(a);
    }
  }
  return parsed;
}

int Usage(const wchar_t* usage) {
  PrintErr(std::wstring(L"mapisim-admin: usage: ") + usage);
  return 1;
}

int Report(const Outcome& outcome, const std::wstring& done) {
  if (!outcome.Ok()) {
    PrintErr(L"mapisim-admin: " + outcome.message + L" (" + Hex(static_cast<uint32_t>(outcome.hr)) + L")");
    return 1;
  }
  PrintOut(done);
  return 0;
}

ProfileStore StoreOf(const Parsed& parsed) { return ProfileStore(ResolveDataDirectory(parsed.dataDirectory)); }

}  // namespace

int RunProfiles(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, false);
  if (!parsed || !parsed->positional.empty()) return Usage(L"profiles [--data DIR]");
  std::vector<Profile> profiles;
  const Outcome listed = StoreOf(*parsed).List(profiles);
  if (!listed.Ok()) return Report(listed, {});
  PrintOut(L"Data directory: " + ResolveDataDirectory(parsed->dataDirectory));
  if (profiles.empty()) PrintOut(L"No profiles.");
  for (const Profile& p : profiles) PrintOut((p.isDefault ? L"* " : L"  ") + p.name + L" (" + p.kind + L")");
  return 0;
}

int RunCreateProfile(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, true);
  if (!parsed || parsed->positional.size() != 1)
    return Usage(L"create-profile NAME [--kind KIND] [--default] [--data DIR]");
  const std::wstring& name = parsed->positional[0];
  return Report(
      CreateProfileWithStores(ResolveDataDirectory(parsed->dataDirectory), name, parsed->kind, parsed->makeDefault),
      L"Created profile '" + name + L"' (" + parsed->kind + L")" + (parsed->makeDefault ? L", the default." : L"."));
}

int RunSeedDemo(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, false, true);
  if (!parsed || !parsed->positional.empty()) return Usage(L"seed-demo [--if-no-profiles] [--data DIR]");
  const std::wstring name = kDemoProfileName;
  if (parsed->ifNoProfiles) {
    std::vector<Profile> profiles;
    const Outcome listed = StoreOf(*parsed).List(profiles);
    if (!listed.Ok()) return Report(listed, {});
    if (!profiles.empty()) return Report({}, L"The data directory has profiles; nothing changed.");
  }
  bool created = false;
  std::vector<std::wstring> remade;
  const Outcome seeded = SeedDemoProfile(ResolveDataDirectory(parsed->dataDirectory), created, remade);
  std::wstring files;
  for (const std::wstring& file : remade) files += (files.empty() ? L"" : L", ") + file;
  return Report(seeded, created ? L"Created profile '" + name + L"' (demo), the default."
                        : files.empty()
                            ? L"Profile '" + name + L"' exists; nothing changed."
                            : L"Profile '" + name + L"' exists; made its missing store files again: " + files + L".");
}

int RunDeleteProfile(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, false);
  if (!parsed || parsed->positional.size() != 1) return Usage(L"delete-profile NAME [--data DIR]");
  const std::wstring& name = parsed->positional[0];
  return Report(StoreOf(*parsed).Delete(name), L"Deleted profile '" + name + L"'.");
}

int RunDefaultProfile(const std::vector<std::wstring>& args) {
  const auto parsed = Parse(args, false);
  if (!parsed || parsed->positional.size() != 1) return Usage(L"default-profile NAME [--data DIR]");
  const std::wstring& name = parsed->positional[0];
  return Report(StoreOf(*parsed).SetDefault(name), L"Default profile: '" + name + L"'.");
}

}  // namespace mapisim::admin
