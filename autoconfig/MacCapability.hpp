#pragma once
// What this machine is, for the automatic configuration and the reports: the
// capability record, single system values read by their design names, this
// machine's one-line description and the iMac's. On Linux the named values
// come from /proc and sysfs under a root folder (tests pass a fake tree), the
// screens from XRandR and the hardware decoders from libavcodec.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SessionMessages.hpp"

namespace tarnwick {

// One screen as the capability record needs it.
struct ScreenFact {
    std::string name;
    bool builtIn = false;
    double maxRefreshHz = 0;
    bool operator==(const ScreenFact&) const = default;
};

struct MacCapabilitySources {
    std::filesystem::path root = "/";
    // The screens in the system's order; XRandR when unset.
    std::function<std::vector<ScreenFact>()> screens;
    // Whether a hardware decoder opens for "hevc" or "h264"; libavcodec when unset.
    std::function<bool(std::string_view codec)> hardwareDecoder;
};

// Named system values. Linux mapping of the names:
//   "hw.model"                    sys/class/dmi/id/product_name
//   "machdep.cpu.brand_string"    proc/cpuinfo "model name"
//   "machdep.cpu.features"        proc/cpuinfo "flags"
//   "machdep.cpu.leaf7_features"  proc/cpuinfo "flags" in upper case (one list holds every leaf)
//   "hw.physicalcpu"              distinct cores of the online CPUs (sysfs topology, else cpuinfo)
//   "hw.logicalcpu"               sys/devices/system/cpu/online
//   "hw.perflevel0.physicalcpu"   cores of sys/devices/cpu_core/cpus (hybrid processors only)
//   "hw.perflevel1.physicalcpu"   cores of sys/devices/cpu_atom/cpus
//   "hw.optional.aes"             1 when the flags hold "aes", else 0
//   "hw.memsize"                  proc/meminfo MemTotal in bytes
// The empty text / nothing when the value cannot be read.
std::string sysctlString(std::string_view name, const std::filesystem::path& root = "/");
std::optional<int64_t> sysctlInteger(std::string_view name, const std::filesystem::path& root = "/");
// -1 when the processor's feature lists cannot be read, else 1 or 0.
int64_t hasAVX2(const std::filesystem::path& root = "/");
// The kernel's release as major.minor.patch ("6.1.0"), empty when unreadable.
std::string systemVersion(const std::filesystem::path& root = "/");

// This machine's record; never fails, reads the system at each call.
PairCapability makeLocalPairCapability(const MacCapabilitySources& sources = {});
// "<model>, <cpu>, <cores>, <n> GB, Linux <version>, built-in up to <hz> Hz"
std::string cpuFacts(const MacCapabilitySources& sources = {});
// "6 P + 4 E cores", "8 P cores"
std::string coreCountText(int64_t performance, std::optional<int64_t> efficiency);
// "5120x2880, 10-bit, Display P3"
std::string panelText(const MonitorDisplayProfile& profile);
// The iMac's one-line description.
std::string summaryText(const std::optional<PairCapability>& capability, const std::string& panel);
// "[pair] Mac: <mac> | iMac: <imac> | link <kind> <detail>"
std::string pairDescriptionLine(const std::string& mac, const std::string& imac, const std::string& linkKind,
                                const std::string& linkDetail);

}  // namespace tarnwick
