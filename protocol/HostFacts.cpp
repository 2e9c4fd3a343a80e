#include "protocol/HostFacts.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {

namespace {

std::string trimmed(std::string_view text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    if (in) out << in.rdbuf();
    return out.str();
}

// "key : value" lines of /proc/cpuinfo and /proc/meminfo.
std::optional<std::string> fieldValue(std::string_view line, std::string_view key) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != key) return std::nullopt;
    return trimmed(line.substr(colon + 1));
}

std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string thisMacComputerName(const HostFactSources& sources) {
    std::istringstream info(readAll(sources.machineInfo));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) == 0) {
            auto name = trimmed(unquoted(trimmed(line.substr(16))));
            if (!name.empty()) return name;
        }
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return trimmed(host);
}

std::string thisMacModelIdentifier(const HostFactSources& sources) { return trimmed(readAll(sources.productName)); }

std::string macFamilyName(std::string_view model) {
    // Longer prefixes first: "MacBook" and "Mac mini" both start with "Mac".
    static const std::pair<std::string_view, std::string_view> families[] = {
        {"iMac", "iMac"}, {"MacBook", "MacBook"}, {"Macmini", "Mac mini"}, {"Mac mini", "Mac mini"},
        {"MacStudio", "Mac Studio"}, {"Mac Studio", "Mac Studio"}, {"MacPro", "Mac Pro"}, {"Mac Pro", "Mac Pro"},
    };
    for (const auto& [prefix, family] : families)
        if (model.substr(0, prefix.size()) == prefix) return std::string(family);
    return "Mac";
}

std::string helloSenderName(const std::optional<std::string>& localizedName, const HostFactSources& sources) {
    if (localizedName && !localizedName->empty()) return *localizedName;
    auto name = thisMacComputerName(sources);
    if (!name.empty()) return name;
    return macFamilyName(thisMacModelIdentifier(sources));
}

PairCapability thisMachineCapability(const HostFactSources& sources) {
    PairCapability c;
    if (auto model = thisMacModelIdentifier(sources); !model.empty()) c.model = model;

    // "6.1.0-18-amd64" → "6.1.0".
    auto release = trimmed(readAll(sources.osRelease));
    std::string version;
    int dots = 0;
    for (char ch : release) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            version += ch;
        } else if (ch == '.' && dots < 2 && !version.empty() && version.back() != '.') {
            version += ch;
            ++dots;
        } else {
            break;
        }
    }
    while (!version.empty() && version.back() == '.') version.pop_back();
    while (dots < 2 && !version.empty()) {
        version += ".0";
        ++dots;
    }
    if (!version.empty()) c.os = version;

    std::istringstream cpuinfo(readAll(sources.cpuInfo));
    std::set<std::pair<std::string, std::string>> cores;
    std::string physicalId, flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (auto v = fieldValue(line, "model name"); v && !c.cpu) c.cpu = *v;
        if (auto v = fieldValue(line, "physical id")) physicalId = *v;
        if (auto v = fieldValue(line, "core id")) cores.insert({physicalId, *v});
        if (auto v = fieldValue(line, "flags"); v && flags.empty()) flags = " " + *v + " ";
    }
    if (!cores.empty()) c.coresPhysical = static_cast<int64_t>(cores.size());
    if (long n = sysconf(_SC_NPROCESSORS_ONLN); n > 0) {
        c.coresLogical = n;
        if (!c.coresPhysical) c.coresPhysical = n;
    }
    c.aes = flags.find(" aes ") != std::string::npos ? 1 : 0;
    c.avx2 = flags.find(" avx2 ") != std::string::npos ? 1 : 0;

    std::istringstream meminfo(readAll(sources.memInfo));
    for (std::string line; std::getline(meminfo, line);) {
        if (auto v = fieldValue(line, "MemTotal")) {
            // "16318472 kB"
            auto kb = parseDecimalInteger(trimmed(v->substr(0, v->find(' '))));
            if (kb && *kb >= 1) c.memBytes = static_cast<uint64_t>(*kb) * 1024;
        }
    }
    c.hevcHW = 0;
    c.h264HW = 0;
    return c;
}

}  // namespace tarnwick
