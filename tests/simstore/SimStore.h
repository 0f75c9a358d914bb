// Shared by the simulator's persistence tests: they link the simulator's data layer directly and use
// the toolchain's MAPI headers.
#pragma once

#include "store/Persistence.h"
#include "session/Profiles.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace SimStore {

using CorvaneTest::ReadFileBytes;
using CorvaneTest::WriteFileBytes;

inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

}  // namespace SimStore
