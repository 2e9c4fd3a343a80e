// The `tarnwick` program.

#include <string>
#include <vector>

#include "app/AppStartup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return tarnwick::AppStartup(std::move(arguments)).run();
}
