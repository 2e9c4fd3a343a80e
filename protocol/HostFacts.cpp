#include "protocol/HostFacts.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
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

std::string macFamilyName(const std::optional<std::string>& modelIdentifier) {
    const std::string m = modelIdentifier ? trimmed(*modelIdentifier) : std::string();
    auto startsWith = [&m](std::string_view p) { return m.rfind(p, 0) == 0; };
    if (m.empty() || m == "Mac") return "Mac";
    if (startsWith("MacBook")) return "MacBook";
    if (startsWith("iMac")) return "iMac";
    if (startsWith("Mac mini") || startsWith("Macmini")) return "Mac mini";
    if (startsWith("Mac Studio") || startsWith("MacStudio")) return "Mac Studio";
    if (startsWith("Mac Pro") || startsWith("MacPro")) return "Mac Pro";
    if (startsWith("Mac")) {
        // The newer "MacNN,N" identifiers name no family: the known ones by table,
        // the rest are laptops.
        auto any = [&](std::initializer_list<std::string_view> prefixes) {
            return std::any_of(prefixes.begin(), prefixes.end(), startsWith);
        };
        if (any({"Mac13,1", "Mac13,2", "Mac14,13", "Mac14,14"})) return "Mac Studio";
        if (any({"Mac14,3", "Mac14,12", "Mac16,10", "Mac16,15"})) return "Mac mini";
        if (any({"Mac15,4", "Mac15,5", "Mac16,2", "Mac16,3"})) return "iMac";
        if (startsWith("Mac14,8")) return "Mac Pro";
        return "MacBook";
    }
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
