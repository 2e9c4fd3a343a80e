#pragma once
// A bench program's throw-away home, as the tests have theirs: the test
// host's stand-ins (keychain, folders), a fresh $HOME with the XDG base
// variables cleared so that every folder lands inside it, and no log on
// standard error. The home goes with the object.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

class BenchHome {
public:
    BenchHome() {
        Environment::set("XCTestConfigurationFilePath", "");
        home_ = (std::filesystem::temp_directory_path() / "tarnwick-bench-home-XXXXXX").string();
        // Without a throw-away home (a full disk) the bench would write into
        // the person's own: it stops instead, and removes only a home it made.
        if (!::mkdtemp(home_.data())) {
            std::fprintf(stderr, "bench: no throw-away home folder could be made in %s\n",
                         std::filesystem::temp_directory_path().c_str());
            std::exit(2);
        }
        Environment::set("HOME", home_);
        for (const char* base : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            Environment::unset(base);
        Log::setStandardErrorEnabled(false);
    }
    ~BenchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

private:
    std::string home_;
};

}  // namespace tarnwick
