// Profile commands: list, create and delete profiles and choose the default, in the data directory
// (%LOCALAPPDATA%\MAPISim unless --data DIR names another).
#pragma once

#include <string>
#include <vector>

namespace mapisim::admin {

// profiles [--data DIR]
int RunProfiles(const std::vector<std::wstring>& args);
// create-profile NAME [--kind KIND] [--default] [--data DIR]: the profile and its store files
int RunCreateProfile(const std::vector<std::wstring>& args);
// seed-demo [--if-no-profiles] [--data DIR]: the demo profile, the default, unless a profile of its
// name exists, which then gets its missing store files back (with --if-no-profiles: nothing when any
// profile exists)
int RunSeedDemo(const std::vector<std::wstring>& args);
// delete-profile NAME [--data DIR]
int RunDeleteProfile(const std::vector<std::wstring>& args);
// default-profile NAME [--data DIR]
int RunDefaultProfile(const std::vector<std::wstring>& args);

}  // namespace mapisim::admin
