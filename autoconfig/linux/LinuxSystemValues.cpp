// Named system values read from /proc and sysfs under a root folder.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "autoconfig/MacCapability.hpp"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) {
    // Takes unsigned char because std::isspace is undefined for the negative values a plain char
    // can hold.
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // Copies to the end of the stream instead of asking for the size first, since files in /proc
    // report a size of 0. An empty file gives an empty text, not nothing.
    out << in.rdbuf();
    return out.str();
}

// The relative part must not begin with a slash: appending an absolute path replaces the root, and
// a test's fake tree would be bypassed.
fs::path under(const fs::path& root, std::string_view relative) { return root / fs::path(relative); }

// The first "key : value" of a /proc file.
std::optional<std::string> procField(const fs::path& file, std::string_view key) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto colon = line.find(':');
        // Splits at the first colon, so a value may hold colons itself. The key is trimmed because
        // cpuinfo pads its names with tabs. In a file with a block per CPU, the first block
        // answers.
        if (colon != std::string::npos && trimmed(std::string_view(line).substr(0, colon)) == key)
            return trimmed(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

std::optional<int64_t> parseInteger(const std::string& text) {
    // Digits only: a sign, a space or a unit makes the whole text invalid.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The largest number of 18 digits still fits in int64_t, so std::stoll below cannot throw for
    // range.
    if (text.size() > 18) return std::nullopt;
    return std::stoll(text);
}

// "0-3,8,10-11" → {0,1,2,3,8,10,11}; nothing when malformed.
std::optional<std::set<int64_t>> parseCPUList(const std::string& text) {
    std::set<int64_t> cpus;
    std::istringstream parts(trimmed(text));
    for (std::string part; std::getline(parts, part, ',');) {
        auto dash = part.find('-');
        // Without a dash the position is npos, substr takes the whole part, and "8" becomes a
        // range from 8 to 8.
        auto first = parseInteger(trimmed(part.substr(0, dash)));
        auto last = dash == std::string::npos ? first : parseInteger(trimmed(part.substr(dash + 1)));
        // One bad part discards the whole list, as "3-1" does. The limit on the span keeps a
        // corrupt range from filling memory with numbers.
        if (!first || !last || *last < *first || *last - *first > 65536) return std::nullopt;
        for (int64_t cpu = *first; cpu <= *last; ++cpu) cpus.insert(cpu);
    }
    // An empty or blank file has no parts and ends here.
    if (cpus.empty()) return std::nullopt;
    return cpus;
}

std::optional<std::set<int64_t>> cpuListFile(const fs::path& root, std::string_view relative) {
    auto text = readFile(under(root, relative));
    if (!text) return std::nullopt;
    return parseCPUList(*text);
}

// Distinct (package, core) pairs among the CPUs, from sysfs topology.
std::optional<int64_t> coresOf(const fs::path& root, const std::set<int64_t>& cpus) {
    // The package belongs in the pair because core ids repeat from one package to the next. Four
    // CPUs of one package with core ids 0, 0, 1 and 1 give two cores.
    std::set<std::pair<std::string, std::string>> cores;
    for (int64_t cpu : cpus) {
        auto topology = under(root, "sys/devices/system/cpu") / ("cpu" + std::to_string(cpu)) / "topology";
        auto package = readFile(topology / "physical_package_id");
        auto core = readFile(topology / "core_id");
        // A single CPU without topology gives up the whole count instead of returning one that is
        // too low; physicalCores then turns to cpuinfo.
        if (!package || !core) return std::nullopt;
        cores.insert({trimmed(*package), trimmed(*core)});
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<int64_t>(cores.size());
}

// The same count from /proc/cpuinfo's "physical id" and "core id" lines.
std::optional<int64_t> coresFromCPUInfo(const fs::path& root) {
    auto text = readFile(under(root, "proc/cpuinfo"));
    if (!text) return std::nullopt;
    std::set<std::pair<std::string, std::string>> cores;
    // Carries over from line to line: cpuinfo lists "physical id" before "core id" in each CPU's
    // block, so a core is paired with the package named last. Without such a line it stays empty.
    std::string package;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = trimmed(std::string_view(line).substr(0, colon));
        auto value = trimmed(std::string_view(line).substr(colon + 1));
        if (key == "physical id") package = value;
        if (key == "core id") cores.insert({package, value});
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<int64_t>(cores.size());
}

std::optional<int64_t> physicalCores(const fs::path& root) {
    // An unreadable online list and an incomplete topology both fall through to cpuinfo.
    if (auto online = cpuListFile(root, "sys/devices/system/cpu/online"))
        if (auto cores = coresOf(root, *online)) return cores;
    return coresFromCPUInfo(root);
}

// Has no fallback: nothing here tells callers that the processor is not hybrid, or that its
// topology cannot be read.
std::optional<int64_t> hybridCores(const fs::path& root, std::string_view kind) {
    auto cpus = cpuListFile(root, "sys/devices/" + std::string(kind) + "/cpus");
    if (!cpus) return std::nullopt;
    return coresOf(root, *cpus);
}

std::optional<int64_t> memoryBytes(const fs::path& root) {
    auto total = procField(under(root, "proc/meminfo"), "MemTotal");  // "16318472 kB"
    if (!total) return std::nullopt;
    // Cuts off the unit: "16318472 kB" gives 16318472, and times 1024 that is 16710115328 bytes.
    // Without a space npos keeps the whole text.
    auto kb = parseInteger(trimmed(total->substr(0, total->find(' '))));
    if (!kb) return std::nullopt;
    return *kb * 1024;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

}  // namespace

std::string sysctlString(std::string_view name, const fs::path& root) {
    if (name == "hw.model") return trimmed(readFile(under(root, "sys/class/dmi/id/product_name")).value_or(""));
    if (name == "machdep.cpu.brand_string") return procField(under(root, "proc/cpuinfo"), "model name").value_or("");
    if (name == "machdep.cpu.features") return procField(under(root, "proc/cpuinfo"), "flags").value_or("");
    // The kernel writes its flags in lower case; raising them lets hasAVX2 search for "AVX2".
    if (name == "machdep.cpu.leaf7_features") return upper(procField(under(root, "proc/cpuinfo"), "flags").value_or(""));
    // Number names are answered as text too. sysctlInteger does not call back into this function,
    // so an unknown name ends in the empty text.
    if (auto number = sysctlInteger(name, root)) return std::to_string(*number);
    return {};
}

std::optional<int64_t> sysctlInteger(std::string_view name, const fs::path& root) {
    if (name == "hw.physicalcpu") return physicalCores(root);
    if (name == "hw.logicalcpu") {
        auto online = cpuListFile(root, "sys/devices/system/cpu/online");
        if (!online) return std::nullopt;
        // Counts online logical CPUs, so "0-7" gives 8 even where two of them share a core.
        return static_cast<int64_t>(online->size());
    }
    if (name == "hw.perflevel0.physicalcpu") return hybridCores(root, "cpu_core");
    if (name == "hw.perflevel1.physicalcpu") return hybridCores(root, "cpu_atom");
    if (name == "hw.memsize") return memoryBytes(root);
    if (name == "hw.optional.aes") {
        auto flags = procField(under(root, "proc/cpuinfo"), "flags");
        if (!flags) return std::nullopt;
        // The added spaces make this a whole-word test that also works for the first and last
        // flag: "vaes" alone does not count as "aes".
        return (" " + *flags + " ").find(" aes ") != std::string::npos ? 1 : 0;
    }
    return std::nullopt;
}

int64_t hasAVX2(const fs::path& root) {
    // An absent or empty flags line gives -1, which keeps "cannot tell" apart from the 0 of a
    // processor without AVX2.
    if (sysctlString("machdep.cpu.features", root).empty()) return -1;
    auto leaf7 = sysctlString("machdep.cpu.leaf7_features", root);
    if (leaf7.empty()) return -1;
    return leaf7.find("AVX2") != std::string::npos ? 1 : 0;
}

std::string systemVersion(const fs::path& root) {
    // "6.1.0-18-amd64" → "6.1.0"; missing numbers as 0.
    auto release = trimmed(readFile(under(root, "proc/sys/kernel/osrelease")).value_or(""));
    std::vector<std::string> numbers;
    std::string current;
    for (char c : release) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            current += c;
        } else if (c == '.' && !current.empty() && numbers.size() < 2) {
            // The exchange empties current for the next number, so a second dot in a row ends the
            // loop.
            numbers.push_back(std::exchange(current, {}));
        } else {
            break;
        }
    }
    // The last number has no dot after it to store it, so it is added here.
    if (!current.empty()) numbers.push_back(current);
    // Comes before the padding, which would otherwise turn an unreadable release into "0.0.0".
    if (numbers.empty()) return {};
    while (numbers.size() < 3) numbers.push_back("0");
    return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

}  // namespace tarnwick
