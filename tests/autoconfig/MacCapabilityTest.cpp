// This machine's capability record and descriptions, read from fake /proc and
// sysfs trees with stand-in screens and decoders.

#include <gtest/gtest.h>

#include "autoconfig/MacCapability.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::FakeFileTree;

// Two packages of two cores, each core with two threads (8 logical CPUs).
void writeDesktop(const FakeFileTree& tree, const std::string& memTotalKB = "16777216") {
    tree.write("sys/class/dmi/id/product_name", "Precision 5570\n");
    // The second processor has another model name, so a reader that took the last one would report
    // "other".
    tree.write("proc/cpuinfo",
               "processor\t: 0\nmodel name\t: 12th Gen Intel(R) Core(TM) i7-12800H\n"
               "flags\t\t: fpu sse2 aes avx avx2 bmi2\n\nprocessor\t: 1\nmodel name\t: other\n");
    tree.write("proc/meminfo", "MemTotal:       " + memTotalKB + " kB\nMemFree: 1 kB\n");
    tree.write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    tree.write("sys/devices/system/cpu/online", "0-7\n");
    for (int cpu = 0; cpu < 8; ++cpu) {
        const std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        // CPUs 0 to 3 are package 0 and 4 to 7 package 1, with core ids 0 and 1 in both. CPUs 0
        // and 2 are thus two threads of one core. Counting core ids alone would give 2 cores,
        // while pairs of package and core give the right 4.
        tree.write(topology + "physical_package_id", std::to_string(cpu / 4) + "\n");
        tree.write(topology + "core_id", std::to_string(cpu % 2) + "\n");
    }
}

MacCapabilitySources sourcesAt(const std::filesystem::path& root, std::vector<ScreenFact> screens = {}) {
    MacCapabilitySources sources;
    sources.root = root;
    // The lambda holds its own copy of the list, so the sources stay usable after this function
    // returns.
    sources.screens = [screens] { return screens; };
    // H.264 is the one codec with a decoder here, which is why the record below has h264HW 1 and
    // hevcHW 0.
    sources.hardwareDecoder = [](std::string_view codec) { return codec == "h264"; };
    return sources;
}

TEST(MacCapabilityTest, RecordFromAFakeTree) {
    testing::TempDir root;
    FakeFileTree tree(root.path());
    writeDesktop(tree);
    auto record = makeLocalPairCapability(sourcesAt(root.path()));
    EXPECT_EQ(record.model, "Precision 5570");
    // The kernel release "6.1.0-18-amd64" is cut at the first dash.
    EXPECT_EQ(record.os, "6.1.0");
    EXPECT_EQ(record.cpu, "12th Gen Intel(R) Core(TM) i7-12800H");
    EXPECT_EQ(record.coresPhysical, 4);
    EXPECT_EQ(record.coresLogical, 8);
    EXPECT_EQ(record.aes, 1);
    EXPECT_EQ(record.avx2, 1);
    // 16777216 kB times 1024 is 17179869184 bytes.
    EXPECT_EQ(record.memBytes, 17179869184u);
    EXPECT_FALSE(record.gpu);
    EXPECT_EQ(record.hevcHW, 0);
    EXPECT_EQ(record.h264HW, 1);
}

TEST(MacCapabilityTest, UnreadableValuesNeverFailTheRecord) {
    testing::TempDir root;
    // Nothing was written under the root, so every file read fails.
    auto record = makeLocalPairCapability(sourcesAt(root.path()));
    EXPECT_EQ(record.model, "");  // present even when empty
    EXPECT_EQ(record.cpu, "");
    EXPECT_FALSE(record.coresPhysical);
    EXPECT_FALSE(record.coresLogical);
    EXPECT_FALSE(record.aes);
    // Unknown is told in two ways: the AES flag has no value at all, while AVX2 is -1.
    EXPECT_EQ(record.avx2, -1);
    EXPECT_FALSE(record.memBytes);
    EXPECT_EQ(sysctlString("hw.model", root.path()), "");
    EXPECT_FALSE(sysctlInteger("hw.nothing", root.path()));
}

TEST(MacCapabilityTest, CoresFallBackToCPUInfoWithoutSysfsTopology) {
    testing::TempDir root;
    FakeFileTree tree(root.path());
    tree.write("proc/cpuinfo",
               "processor: 0\nphysical id: 0\ncore id: 0\nflags: fpu\n\nprocessor: 1\nphysical id: 0\ncore id: 1\n\n"
               "processor: 2\nphysical id: 0\ncore id: 0\n");
    // CPUs 0 and 2 share physical id 0 and core id 0, and CPU 1 has core id 1, so three processors
    // make two cores.
    EXPECT_EQ(sysctlInteger("hw.physicalcpu", root.path()), 2);
    // The flags can be read and lack avx2, which gives 0, unlike the -1 of a machine whose flags
    // cannot be read.
    EXPECT_EQ(hasAVX2(root.path()), 0);
    EXPECT_EQ(sysctlInteger("hw.optional.aes", root.path()), 0);
}

TEST(MacCapabilityTest, CPUFactsWithAndWithoutPerformanceLevels) {
    testing::TempDir root;
    FakeFileTree tree(root.path());
    writeDesktop(tree, "17301504");  // 16.5 GB rounds up
    EXPECT_EQ(cpuFacts(sourcesAt(root.path())),
              "Precision 5570, 12th Gen Intel(R) Core(TM) i7-12800H, 4 cores, 17 GB, Linux 6.1.0, "
              "no built-in display active");
    // A hybrid processor: performance cores on package 0, efficiency cores on package 1.
    tree.write("sys/devices/cpu_core/cpus", "0-3\n");
    // Once both CPU lists exist, cores are counted per list. CPUs 0-3 hold cores 0 and 1 of
    // package 0 and CPUs 4-7 the same ids of package 1, hence "2 P + 2 E" in place of "4 cores".
    tree.write("sys/devices/cpu_atom/cpus", "4-7\n");
    // The external screen is faster and comes first, so the text is right only if it takes the
    // rate from the built-in one.
    const std::vector<ScreenFact> screens = {{"HDMI-1", false, 144}, {"eDP-1", true, 120.0}};
    EXPECT_EQ(cpuFacts(sourcesAt(root.path(), screens)),
              "Precision 5570, 12th Gen Intel(R) Core(TM) i7-12800H, 2 P + 2 E cores, 17 GB, Linux 6.1.0, "
              "built-in up to 120 Hz");
    // A list that cannot be parsed gives no count, not a count of zero.
    tree.write("sys/devices/cpu_atom/cpus", "garbage\n");
    EXPECT_EQ(sysctlInteger("hw.perflevel1.physicalcpu", root.path()), std::nullopt);
}

TEST(MacCapabilityTest, CoreCountAndPanelTexts) {
    EXPECT_EQ(coreCountText(6, 4), "6 P + 4 E cores");
    // Without a second level the E part is dropped and the rest still says "P".
    EXPECT_EQ(coreCountText(8, std::nullopt), "8 P cores");
    MonitorDisplayProfile profile;
    profile.panelWidth = 5120;
    profile.panelHeight = 2880;
    EXPECT_EQ(panelText(profile), "5120x2880");
    profile.panelDepth = 10;
    profile.panelP3 = true;
    EXPECT_EQ(panelText(profile), "5120x2880, 10-bit, Display P3");
    // A known false is written out as "not P3". While the value was unset, the first text left it
    // out.
    profile.panelP3 = false;
    EXPECT_EQ(panelText(profile), "5120x2880, 10-bit, not P3");
}

TEST(MacCapabilityTest, IMacSummaries) {
    EXPECT_EQ(summaryText(std::nullopt, "5120x2880"),
              "an older iMac app (no capability report), panel 5120x2880");
    PairCapability imac;
    imac.model = "iMac20,1";
    imac.os = "14.5.0";
    imac.coresPhysical = 10;
    imac.aes = -1;
    imac.avx2 = -1;
    imac.memBytes = 17716740096u;
    imac.gpu = "AMD Radeon Pro 5700 XT";
    imac.gpuMemBytes = 17179869184u;
    imac.gpuUnified = 0;
    imac.hevcHW = 1;
    // The -1 prints as "?" for AES but as "n/a" for AVX2, and the unset processor name and H.264
    // decoder also print as "?". Memory is rounded to whole GB, so 16.5 becomes 17, while GPU
    // memory keeps one decimal.
    EXPECT_EQ(summaryText(imac, "5120x2880"),
              "iMac20,1, macOS 14.5.0, ?, 10 cores, AES ?, AVX2 n/a, 17 GB, GPU AMD Radeon Pro 5700 XT (16.0 GB, "
              "discrete), hardware decode HEVC yes / H.264 ?, panel 5120x2880");
    EXPECT_EQ(pairDescriptionLine("a", "b", "thunderbolt", "bridge0"), "[pair] this computer: a | iMac: b | link thunderbolt bridge0");
}

}  // namespace
}  // namespace tarnwick
