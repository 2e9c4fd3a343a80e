/*
 * Collects what this machine can do into a capability record and words such facts as one-line
 * texts. makeLocalPairCapability and cpuFacts read the named system values under the root in the
 * sources, and ask its screen and decoder functions or, when these are unset, the system. The
 * remaining text functions work only on what they are passed. Values that cannot be read stay
 * absent in the record and appear in the texts as "?", as 0 or not at all.
 */
#include "autoconfig/MacCapability.hpp"

#include <fmt/format.h>

#include <cmath>

#include "autoconfig/linux/HardwareDecoders.hpp"
#include "autoconfig/x11/X11ScreenFacts.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

namespace {

// Under a test host the system readers stay inert: no screens, no decoders.
std::vector<ScreenFact> screensOf(const MacCapabilitySources& sources) {
    // A supplied function wins even under a test host, so tests can still describe screens.
    if (sources.screens) return sources.screens();
    return isRunningUnderTestHost() ? std::vector<ScreenFact>{} : x11ScreenFacts();
}

bool decodes(const MacCapabilitySources& sources, std::string_view codec) {
    if (sources.hardwareDecoder) return sources.hardwareDecoder(codec);
    // The test host check comes first, so no device is opened there.
    return !isRunningUnderTestHost() && libavcodecHardwareDecoder(codec);
}

// Bytes to whole GB (2^30), halves away from zero.
int64_t wholeGB(double bytes) { return std::llround(bytes / 1073741824.0); }

std::string flagText(const std::optional<int64_t>& flag) {
    // Absent and negative both mean unknown; any positive number reads "yes".
    if (!flag || *flag < 0) return "?";
    return *flag != 0 ? "yes" : "no";
}

std::string avx2Text(const std::optional<int64_t>& flag) {
    if (!flag) return "?";
    // -1 is what hasAVX2 returns for unreadable feature lists. It has to be caught before
    // flagText, which would print "?" for it.
    if (*flag == -1) return "n/a";
    return flagText(flag);
}

std::string orQuestion(const std::optional<std::string>& text) { return text ? *text : "?"; }

}  // namespace

PairCapability makeLocalPairCapability(const MacCapabilitySources& sources) {
    const auto& root = sources.root;
    PairCapability c;
    c.model = sysctlString("hw.model", root);
    c.os = systemVersion(root);
    c.cpu = sysctlString("machdep.cpu.brand_string", root);
    c.coresPhysical = sysctlInteger("hw.physicalcpu", root);
    c.coresLogical = sysctlInteger("hw.logicalcpu", root);
    c.aes = sysctlInteger("hw.optional.aes", root);
    c.avx2 = hasAVX2(root);
    // A size below 1 leaves the field absent; cast to unsigned, a negative one would become a huge
    // number.
    if (auto memory = sysctlInteger("hw.memsize", root); memory && *memory >= 1) c.memBytes = uint64_t(*memory);
    // No graphics-device query here: the graphics fields stay absent.
    c.hevcHW = decodes(sources, "hevc") ? 1 : 0;
    c.h264HW = decodes(sources, "h264") ? 1 : 0;
    return c;
}

std::string coreCountText(int64_t performance, std::optional<int64_t> efficiency) {
    std::string text = fmt::format("{} P", performance);
    if (efficiency) text += fmt::format(" + {} E", *efficiency);
    return text + " cores";
}

std::string cpuFacts(const MacCapabilitySources& sources) {
    const auto& root = sources.root;
    // A part this machine does not tell (a virtual machine's model) is "?", never an empty field.
    auto known = [](std::string part) { return part.empty() ? std::string("?") : part; };
    std::string text = known(sysctlString("hw.model", root)) + ", " +
                       known(sysctlString("machdep.cpu.brand_string", root)) + ", ";
    // Hybrid processors report performance cores and get the "P + E" form. Others get the plain
    // count, which reads "0 cores" when it cannot be read.
    if (auto performance = sysctlInteger("hw.perflevel0.physicalcpu", root))
        text += coreCountText(*performance, sysctlInteger("hw.perflevel1.physicalcpu", root));
    else
        text += fmt::format("{} cores", sysctlInteger("hw.physicalcpu", root).value_or(0));
    // A MemTotal of 16318472 kB is about 15.56 GB and prints as "16 GB"; an unreadable one prints
    // as "0 GB".
    const double memory = double(sysctlInteger("hw.memsize", root).value_or(0));
    text += fmt::format(", {} GB, Linux {}", wholeGB(memory), systemVersion(root));
    for (const auto& screen : screensOf(sources)) {
        if (!screen.builtIn) continue;
        // The first built-in screen ends the line and later ones are not looked at. The rate is
        // rounded, so 59.94 reads "60 Hz".
        return text + fmt::format(", built-in up to {} Hz", std::llround(screen.maxRefreshHz));
    }
    return text + ", no built-in display active";
}

std::string panelText(const MonitorDisplayProfile& profile) {
    std::string text = fmt::format("{}x{}", profile.panelWidth, profile.panelHeight);
    if (profile.panelDepth) text += fmt::format(", {}-bit", *profile.panelDepth);
    // A panel known not to be P3 says so; an unknown one adds nothing.
    if (profile.panelP3) text += *profile.panelP3 ? ", Display P3" : ", not P3";
    return text;
}

std::string summaryText(const std::optional<PairCapability>& capability, const std::string& panel) {
    if (!capability) return "an older iMac app (no capability report), panel " + panel;
    const auto& c = *capability;
    // Stays empty unless the flag is exactly 1 or 0, so an unknown memory layout leaves no word in
    // the line.
    std::string unified;
    if (c.gpuUnified == 1) unified = ", unified";
    else if (c.gpuUnified == 0) unified = ", discrete";
    // Absent texts print as "?" but absent numbers as 0, so a record without graphics fields reads
    // "GPU ? (0.0 GB)".
    return fmt::format(
        "{}, macOS {}, {}, {} cores, AES {}, AVX2 {}, {} GB, GPU {} ({:.1f} GB{}), hardware decode HEVC {} / H.264 {}, "
        "panel {}",
        orQuestion(c.model), orQuestion(c.os), orQuestion(c.cpu), c.coresPhysical.value_or(0), flagText(c.aes),
        avx2Text(c.avx2), wholeGB(double(c.memBytes.value_or(0))), orQuestion(c.gpu),
        double(c.gpuMemBytes.value_or(0)) / 1073741824.0, unified, flagText(c.hevcHW), flagText(c.h264HW), panel);
}

std::string pairDescriptionLine(const std::string& mac, const std::string& imac, const std::string& linkKind,
                                const std::string& linkDetail) {
    return fmt::format("[pair] this computer: {} | iMac: {} | link {} {}", mac, imac, linkKind, linkDetail);
}

}  // namespace tarnwick
