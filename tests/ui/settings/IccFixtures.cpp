/*
 * Writes a small but real ICC file by taking lcms2's built-in sRGB profile, overwriting its device
 * class and description, and saving it. The profile handle and the text object are both released
 * here, so callers are left with nothing but the file.
 */
#include "tests/ui/settings/IccFixtures.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

namespace tarnwick::testing {

void writeIccProfile(const std::filesystem::path& file, const std::string& deviceClass,
                     const std::string& description) {
    // The four characters are indexed below, so the length is checked first. ASSERT returns from
    // this function only; the calling test carries on with a recorded failure.
    ASSERT_EQ(deviceClass.size(), 4u);
    std::filesystem::create_directories(file.parent_path());
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(profile);
    // Packs the characters with the first one in the top byte, as ICC signatures are stored:
    // "mntr" becomes 0x6D6E7472. Going through uint8_t keeps a character above 127 from
    // sign-extending into the other bytes.
    const auto signature = static_cast<cmsProfileClassSignature>(
        (uint32_t(uint8_t(deviceClass[0])) << 24) | (uint32_t(uint8_t(deviceClass[1])) << 16) |
        (uint32_t(uint8_t(deviceClass[2])) << 8) | uint32_t(uint8_t(deviceClass[3])));
    cmsSetDeviceClass(profile, signature);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    // The tag write keeps its own copy of the text, so this one can be freed before the profile is
    // saved.
    cmsMLUfree(mlu);
    EXPECT_TRUE(cmsSaveProfileToFile(profile, file.c_str()));
    cmsCloseProfile(profile);
}

}  // namespace tarnwick::testing
