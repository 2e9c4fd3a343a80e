#pragma once
// The problem report: one JSON document saying what this computer is, which
// receiver it streams to, a few settings and the scrubbed last lines of the
// app's log. It leaves the machine only when the person sends what they were
// shown (the app's dialog does that); this file builds and encodes it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SessionMessages.hpp"

namespace tarnwick {

struct ProblemReportIMac {
    std::optional<std::string> model, os, cpu;
    std::optional<int64_t> coresPhysical, coresLogical, aes, avx2;
    std::optional<uint64_t> memBytes;
    std::optional<std::string> gpu;
    std::optional<uint64_t> gpuMemBytes;
    std::optional<int64_t> gpuUnified, hevcHW, h264HW;
    std::optional<int64_t> panelWidth, panelHeight;
    std::optional<double> panelRefresh;
    std::optional<int64_t> panelDepth;
    std::optional<bool> panelP3;
    std::optional<int64_t> tileProtocol, tileDeep, tileCopy, cursorUDP;
    std::optional<bool> drawableRetention;
    bool operator==(const ProblemReportIMac&) const = default;
    // From the receiver's display profile: its capability, its panel, depth 10 and P3 always.
    static ProblemReportIMac fromProfile(const MonitorDisplayProfile& profile);
};

struct ProblemReport {
    int version = 1;
    std::string source = "sender";
    std::string timestamp;  // 2026-12-15T09:47:39Z
    std::string appName = "Tarnwick", appVersion = "1.0", appBuild = "1";
    std::optional<PairCapability> mac;
    std::optional<ProblemReportIMac> imac;
    std::optional<std::map<std::string, std::string>> settings;
    std::optional<std::vector<std::string>> logs;
    bool operator==(const ProblemReport&) const = default;

    // Sorted keys, slashes as they are; pretty-printed with two spaces when asked.
    std::string json(bool pretty) const;
    // {"consent":true,"report":…}, the upload's body.
    std::string payload() const;
};

struct ReportScrubFacts {
    std::string userName;  // the login name
    std::string computerName;  // this computer's name
};

// The report's copy of a log line, or none when the line goes: addresses,
// user folders and names, the computer's name and paths outside the app's own
// folders are taken out; a line naming a secret is dropped.
std::optional<std::string> scrubReportLine(std::string_view line, const ReportScrubFacts& facts);

// The last lines of a file: at most `maxLines` from its last `maxBytes` (and
// never more than 64 KiB); a partial first line of a mid-file start is dropped.
std::vector<std::string> reportTailLines(const std::filesystem::path& file, int maxLines, int maxBytes);

// The upload endpoint: "TK_REPORT_URL" (https, or http to "localhost"), the
// user default (https), else the build's own, which may be empty: then there
// is no endpoint and nothing is sent.
std::string reportEndpoint(const std::optional<std::string>& environment, const std::optional<std::string>& userDefault,
                           const std::string& builtIn);

// The host of an endpoint URL, lower-cased; empty when it has none.
std::string endpointHost(std::string_view url);

}  // namespace tarnwick
