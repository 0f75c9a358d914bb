// The simulated organisation as tests name it: its DNs and the legacy DNs of its users.
#pragma once

#include <string>

namespace CorvaneTest {

inline const std::wstring kOrganisation = L"/o=Corvane/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)";
inline const std::wstring kServerDN = kOrganisation + L"/cn=Configuration/cn=Servers/cn=MBX1";
inline const std::wstring kHomeMdbDN = kServerDN + L"/cn=Microsoft Private MDB";
inline const std::wstring kRobinDN = kOrganisation + L"/cn=Recipients/cn=rhale";
inline const std::wstring kKimDN = kOrganisation + L"/cn=Recipients/cn=kortega";
inline const std::wstring kSamDN = kOrganisation + L"/cn=Recipients/cn=swhitfield";

}  // namespace CorvaneTest
