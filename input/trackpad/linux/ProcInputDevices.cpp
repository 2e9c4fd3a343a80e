#include "input/trackpad/linux/ProcInputDevices.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace tarnwick {

namespace {
struct Block {
    std::string bus, name, handlers;
};

bool isBluetoothPointer(const Block& b) {
    if (b.bus != "0005") return false;
    std::istringstream words(b.handlers);
    for (std::string w; words >> w;)
        if (w.rfind("mouse", 0) == 0) return true;
    std::string lower = b.name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("trackpad") != std::string::npos;
}
}  // namespace

LocalBluetoothPointer findLocalBluetoothPointer(const std::filesystem::path& devices) {
    std::ifstream in(devices);
    if (!in) return {};
    Block block;
    auto finish = [&]() -> std::optional<LocalBluetoothPointer> {
        std::optional<LocalBluetoothPointer> out;
        if (isBluetoothPointer(block))
            out = LocalBluetoothPointer{true, block.name.empty() ? std::nullopt : std::optional(block.name)};
        block = Block{};
        return out;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (auto found = finish()) return *found;
            continue;
        }
        if (line.rfind("I:", 0) == 0) {
            if (auto at = line.find("Bus="); at != std::string::npos) block.bus = line.substr(at + 4, 4);
        } else if (line.rfind("N: Name=", 0) == 0) {
            block.name = line.substr(8);
            if (block.name.size() >= 2 && block.name.front() == '"' && block.name.back() == '"')
                block.name = block.name.substr(1, block.name.size() - 2);
        } else if (line.rfind("H: Handlers=", 0) == 0) {
            block.handlers = line.substr(12);
        }
    }
    if (auto found = finish()) return *found;
    return {};
}

}  // namespace tarnwick
