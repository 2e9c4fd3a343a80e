/*
 * Builds an ICC profile in memory with Little CMS: one tone curve and a set of primaries make the
 * profile, the class and texts are set, and the result is saved to bytes. The date is overwritten
 * last, in the saved bytes, because it is what would differ from run to run. Each failing step
 * returns empty bytes, and the owning pointers release the library's objects on every path.
 */
#include "ui/settings/StandardColourProfiles.hpp"

#include <lcms2.h>

#include <memory>
#include <string>

namespace tarnwick {

namespace {

// CIE 1931 chromaticities of the primaries and the D65 white point.
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kDisplayP3Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kSRGBPrimaries{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};

// IEC 61966-2-1: Y = ((aX + b)^g for X >= d, cX below), as parametric curve 4.
constexpr cmsFloat64Number kSRGBCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// The header's creation date (bytes 24 to 35, big-endian): 2026-01-01 00:00:00.
constexpr size_t kDateOffset = 24;
constexpr uint16_t kFixedDate[6] = {2026, 1, 1, 0, 0, 0};

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveFree {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
struct MLUFree {
    void operator()(cmsMLU* m) const { cmsMLUfree(m); }
};

bool writeText(cmsHPROFILE profile, cmsTagSignature tag, std::string_view text) {
    std::unique_ptr<cmsMLU, MLUFree> mlu(cmsMLUalloc(nullptr, 1));
    // Widens byte by byte, which is right only while each character is one byte.
    const std::wstring wide(text.begin(), text.end());  // ASCII texts only
    return mlu && cmsMLUsetWide(mlu.get(), "en", "US", wide.c_str()) && cmsWriteTag(profile, tag, mlu.get());
}

}  // namespace

std::string_view fileName(StandardColourProfile profile) {
    return profile == StandardColourProfile::displayP3 ? "Display P3.icc" : "sRGB Profile.icc";
}

std::string_view description(StandardColourProfile profile) {
    return profile == StandardColourProfile::displayP3 ? "Display P3" : "sRGB IEC61966-2.1";
}

Bytes makeStandardColourProfile(StandardColourProfile kind) {
    // Type 4 takes the five parameters in the order g, a, b, c, d. At X = 0.04045 both branches
    // give about 0.00313, so the curve has no step there.
    std::unique_ptr<cmsToneCurve, CurveFree> curve(cmsBuildParametricToneCurve(nullptr, 4, kSRGBCurve));
    if (!curve) return {};
    // Red, green and blue share the one curve, which curve still owns.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const auto& primaries = kind == StandardColourProfile::displayP3 ? kDisplayP3Primaries : kSRGBPrimaries;
    std::unique_ptr<void, ProfileCloser> profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    if (!profile) return {};
    cmsSetDeviceClass(profile.get(), cmsSigDisplayClass);
    if (!writeText(profile.get(), cmsSigProfileDescriptionTag, description(kind)) ||
        !writeText(profile.get(), cmsSigCopyrightTag, "No copyright, use freely"))
        return {};
    cmsUInt32Number size = 0;
    // The call without a buffer only reports the size. An ICC header is 128 bytes, so the lower
    // bound also keeps the date bytes written below inside the buffer.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size < 128) return {};
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    // Each field is two bytes, high byte first: 2026 is 0x07EA, so byte 24 becomes 0x07 and byte
    // 25 becomes 0xEA.
    for (size_t i = 0; i < 6; ++i) {
        bytes[kDateOffset + 2 * i] = static_cast<uint8_t>(kFixedDate[i] >> 8);
        bytes[kDateOffset + 2 * i + 1] = static_cast<uint8_t>(kFixedDate[i] & 0xff);
    }
    return bytes;
}

}  // namespace tarnwick
