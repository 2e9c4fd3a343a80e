#include "app/TestHostDefaults.hpp"

#include <QUuid>
#include <cstdlib>
#include <filesystem>

#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

std::filesystem::path suiteFile() { return HomePaths::preferences() / (testHostSuiteName() + ".json"); }

// The home folder may change during a run (tests), so the path is fixed when the
// suite is made.
std::filesystem::path& fileToRemove() {
    static std::filesystem::path path;
    return path;
}

void removeTestHostDefaults() {
    std::error_code ec;
    std::filesystem::remove(fileToRemove(), ec);  // an error is ignored
}

}  // namespace

const std::string& testHostSuiteName() {
    static const std::string name =
        "TestHostShared." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return name;
}

std::shared_ptr<UserDefaults> testHostDefaults() {
    static const std::shared_ptr<UserDefaults> defaults = [] {
        fileToRemove() = suiteFile();
        std::atexit(removeTestHostDefaults);
        return UserDefaults::atPath(fileToRemove());
    }();
    return defaults;
}

}  // namespace tarnwick
