/*
 * Gathers what is known about one Mac and iMac pair into a Facts map, the flat input that rules
 * and tiers test. The entry point writes the panel and receiver values first, then the names, the
 * chip of each side, the hardware flags, the refresh rates and the probe timings. The helpers add
 * to the same map by reference, and most leave a field out when its source is absent or out of
 * range.
 */
#include "autoconfig/AutoConfigFacts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "platform/LowerCase.hpp"

namespace tarnwick::TarnAutoConfig {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string trimmed(const std::string& text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

void setText(Facts& out, Field field, const std::optional<std::string>& text) {
    if (text && !text->empty()) out.emplace(field, Value::string(*text));
}

// The family is written even when it is unknown, the other two only when the chip has them: an
// Intel chip yields one fact, an M2 Pro three.
void setChip(Facts& out, const Chip& chip, Field family, Field generation, Field variant) {
    out.emplace(family, Value::string(std::string(toString(chip.family))));
    if (chip.generation) out.emplace(generation, Value::number(*chip.generation));
    if (chip.variant) out.emplace(variant, Value::string(*chip.variant));
}

// panelRefresh keeps the reported rate, while nominalRefresh is a whole number that is there even
// without a usable report. 59.94 gives 59.94, 60 and a capture rate of 120; 0 or NaN gives no
// panelRefresh, then 60 and 120; 300 is kept as panelRefresh but lies above 240, so the nominal
// rate stays 60.
void setRefresh(Facts& out, double r) {
    double nominal = 60;
    if (std::isfinite(r)) {
        if (r > 0) out.emplace(Field::panelRefresh, Value::number(r));
        if (r >= 1 && r <= 240) nominal = std::round(r);
    }
    out.emplace(Field::nominalRefresh, Value::number(nominal));
    out.emplace(Field::captureFPS, Value::number(nominal * 2));
}

// Timings hold for the two machines they were measured on, so they count only when both models are
// known and equal those in the probe's identity. Any mismatch leaves out all the probe fields
// together.
void setProbe(Facts& out, const PairCapability& mac, const std::optional<PairCapability>& cap,
              const std::optional<PairProbeProfile>& probe) {
    if (!probe || !probe->isUsable() || !mac.model || *mac.model != probe->identity.macModel) return;
    if (!cap || !cap->model || *cap->model != probe->identity.imacModel) return;
    out.emplace(Field::linkGbps, Value::number(probe->linkGbps));
    out.emplace(Field::imacFullFrameMs, Value::number(probe->imacFullFrameMs));
    out.emplace(Field::macEncodeMs, Value::number(probe->macEncodeMs));
    if (probe->imacReadyMs) out.emplace(Field::imacReadyMs, Value::number(*probe->imacReadyMs));
}

}  // namespace

std::string_view toString(Chip::Family family) {
    switch (family) {
        case Chip::Family::apple: return "apple";
        case Chip::Family::intel: return "intel";
        case Chip::Family::unknown: return "unknown";
    }
    return "unknown";
}

// Reads prefix, digits and next word in turn. In "Apple M2 Pro" the digits run from index 7 to 8
// and give 2, then the word is Pro. With no further word, or one not listed, the variant is
// "base".
std::optional<Chip> Chip::parseAppleSilicon(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::string text = trimmed(*name);
    constexpr std::string_view prefix = "Apple M";
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    size_t i = prefix.size();
    size_t digitsEnd = i;
    while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd]))) ++digitsEnd;
    const size_t digits = digitsEnd - i;
    // Three digits at most keep std::stoi inside the range of int, so a long run of digits cannot
    // make it throw.
    if (digits < 1 || digits > 3) return std::nullopt;
    const int generation = std::stoi(text.substr(i, digits));
    if (generation <= 0) return std::nullopt;
    // A letter directly after the digits makes it another name: "Apple M2x" is refused.
    if (digitsEnd < text.size() && std::isalnum(static_cast<unsigned char>(text[digitsEnd]))) return std::nullopt;
    std::istringstream rest(text.substr(digitsEnd));
    std::string word;
    std::string variant = "base";
    if (rest >> word && (word == "Pro" || word == "Max" || word == "Ultra")) variant = word;
    return Chip{Family::apple, generation, variant};
}

// The order decides: a full Apple name in either text wins, then the processor text, and the
// graphics words come last. With no processor text, "Radeon Pro 580" therefore gives the intel
// family, since such graphics are taken as the sign of an Intel machine.
Chip Chip::classify(const std::optional<std::string>& processor, const std::optional<std::string>& graphics) {
    if (auto chip = parseAppleSilicon(processor)) return *chip;
    if (auto chip = parseAppleSilicon(graphics)) return *chip;
    const std::string cpu = processor.value_or("");
    const std::string gpu = lowered(graphics.value_or(""));
    if (contains(cpu, "VirtualApple")) return Chip{Family::apple, std::nullopt, std::nullopt};
    if (contains(lowered(cpu), "intel")) return Chip{Family::intel, std::nullopt, std::nullopt};
    for (std::string_view word : {"amd", "radeon", "nvidia", "geforce", "intel"})
        if (contains(gpu, word)) return Chip{Family::intel, std::nullopt, std::nullopt};
    return Chip{};
}

std::string graphicsVendor(const std::string& graphicsName) {
    const std::string name = lowered(graphicsName);
    if (contains(name, "amd") || contains(name, "radeon")) return "AMD";
    if (contains(name, "apple")) return "Apple";
    if (contains(name, "intel")) return "Intel";
    if (contains(name, "nvidia")) return "NVIDIA";
    return "unknown";
}

std::string sessionDeepColourSetting(const MonitorDisplayProfile& profile, const std::optional<std::string>& preference) {
    if (profile.tileDeep.value_or(0) < 1) return "off";
    const std::string chosen = lowered(preference.value_or(""));
    return chosen == "off" || chosen == "hdr" ? chosen : "sdr";
}

Facts facts(const PairCapability& mac, const MonitorDisplayProfile& profile,
            const std::optional<PairProbeProfile>& probe, const std::string& deepColourSetting,
            std::optional<int64_t> panelDepth, std::optional<bool> p3, std::optional<bool> drawableRetention) {
    Facts out;
    const auto& cap = profile.capability;
    // An absent number becomes 0, so the four receiver fields written through this are present in
    // every result.
    auto number = [](std::optional<int64_t> v) { return Value::number(double(v.value_or(0))); };
    out.emplace(Field::panelWidth, Value::number(double(profile.panelWidth)));
    out.emplace(Field::panelHeight, Value::number(double(profile.panelHeight)));
    out.emplace(Field::tileProtocol, number(profile.tileProtocol));
    out.emplace(Field::tileDeep, number(profile.tileDeep));
    out.emplace(Field::tileCopy, number(profile.tileCopy));
    out.emplace(Field::cursorUDP, number(profile.cursorUDP));
    // The match is exact in case, so "HDR" would become "sdr"; sessionDeepColourSetting already
    // returns lower-case text.
    const bool knownSetting = deepColourSetting == "off" || deepColourSetting == "sdr" || deepColourSetting == "hdr";
    out.emplace(Field::deepColour, Value::string(knownSetting ? deepColourSetting : "sdr"));

    setText(out, Field::macModel, mac.model);
    setText(out, Field::macOS, mac.os);
    setText(out, Field::macCPU, mac.cpu);
    setText(out, Field::macGPU, mac.gpu);
    if (cap) {
        setText(out, Field::imacModel, cap->model);
        setText(out, Field::imacOS, cap->os);
        setText(out, Field::imacGPU, cap->gpu);
        setText(out, Field::imacCPU, cap->cpu);
    }
    setChip(out, Chip::classify(mac.cpu, mac.gpu), Field::macChip, Field::macChipGeneration, Field::macChipVariant);
    setChip(out, cap ? Chip::classify(cap->cpu, cap->gpu) : Chip{}, Field::imacChip, Field::imacChipGeneration,
            Field::imacChipVariant);
    if (cap) {
        // A negative number counts as not known and is left out, while 0 is an answer and is kept:
        // gpuUnified 0 becomes false, hevcHW 0 stays 0.
        if (cap->gpuUnified && *cap->gpuUnified >= 0) out.emplace(Field::imacGPUUnified, Value::boolean(*cap->gpuUnified != 0));
        if (cap->hevcHW && *cap->hevcHW >= 0) out.emplace(Field::imacHEVC, Value::number(double(*cap->hevcHW)));
        if (cap->h264HW && *cap->h264HW >= 0) out.emplace(Field::imacH264, Value::number(double(*cap->h264HW)));
    }
    if (mac.coresPhysical && *mac.coresPhysical > 0) out.emplace(Field::macCores, Value::number(double(*mac.coresPhysical)));
    if (mac.aes && *mac.aes >= 0) out.emplace(Field::macAES, Value::number(double(*mac.aes)));
    if (cap && cap->gpu) out.emplace(Field::imacVendor, Value::string(graphicsVendor(*cap->gpu)));
    setRefresh(out, profile.refreshRate);

    // This tests presence, not value: a depth of 0 or a P3 flag of false that is passed in still
    // replaces the profile's and is recorded.
    if (auto depth = panelDepth ? panelDepth : profile.panelDepth) out.emplace(Field::panelDepth, Value::number(double(*depth)));
    if (auto flag = p3 ? p3 : profile.panelP3) out.emplace(Field::panelP3, Value::boolean(*flag));
    if (drawableRetention) out.emplace(Field::drawableRetention, Value::boolean(*drawableRetention));
    setProbe(out, mac, cap, probe);
    return out;
}

}  // namespace tarnwick::TarnAutoConfig
