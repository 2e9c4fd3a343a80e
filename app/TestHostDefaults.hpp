#pragma once
// The throw-away settings the service uses under a test harness: a suite named
// "TestHostShared." and a fresh upper-case UUID, made once per process, kept in
// "Library/Preferences/<suite>.json" under the home folder and deleted when the
// process exits.

#include <memory>
#include <string>

namespace tarnwick {

class UserDefaults;

const std::string& testHostSuiteName();
// Made once, on first use; the file's removal at exit is arranged then.
std::shared_ptr<UserDefaults> testHostDefaults();

}  // namespace tarnwick
