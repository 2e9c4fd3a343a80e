// The receiver log's redaction: the further shapes of keys, fingerprints,
// tokens and home paths, and what stays as written beside them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/ReceiverLogRedaction.hpp"

namespace tarnwick {
namespace {

// Feeds whole log lines through redactedReceiverLog and compares the complete result, so text lost
// beside a secret fails a row just as a secret left in does. Rows ending in "kept" guard the
// look-alikes that must survive. The later cases use the same function on very long runs and on
// secrets that touch each other, where a second pass over the output must change nothing.
TEST(ReceiverLogRedactionTest, TakesOutPrefixedKeysFingerprintsTokensAndSlashedHomes) {
    struct Row {
        std::string in, out;
    };
    // Forty digits count as a key and the marker swallows the 0x as well; the two digits of 0x1F
    // are too few and stay.
    const std::string hex40(40, 'c');
    const std::string token = "dGhpcyBpcyBhIHNlY3JldCB0b2tlbiAxMjM0NTY3ODkw";
    // This has 32 colon-separated pairs. The six pairs of a network address and the three of a
    // clock time must not be taken for a fingerprint.
    const std::string sha256 =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    const std::vector<Row> rows{
        {"key 0x" + hex40 + " set", "key <hex> set"},
        {"key 0X" + hex40, "key <hex>"},
        {"flags 0x1F kept", "flags 0x1F kept"},
        {"fp " + sha256 + " ok", "fp <fingerprint> ok"},
        {"fp sha256:" + sha256, "fp sha256:<fingerprint>"},
        {"mac 00:1a:2b:3c:4d:5e kept", "mac 00:1a:2b:3c:4d:5e kept"},
        {"at 12:30:45 kept", "at 12:30:45 kept"},
        {"open /Users//anna/Library failed", "open /Users//<user>/Library failed"},
        {"open //home//bob/x", "open //home//<user>/x"},
        {"token=" + token + "== end", "token=<token> end"},
        {"Bearer " + token, "Bearer <token>"},
        {"path /Library/Application2Support/TarnwickReceiver9/Logs kept",
         "path /Library/Application2Support/TarnwickReceiver9/Logs kept"},
        {"ApplicationSupportFrameworkLoaderChecks kept", "ApplicationSupportFrameworkLoaderChecks kept"},
    };
    for (const auto& row : rows) EXPECT_EQ(redactedReceiverLog(row.in), row.out) << row.in;
}

TEST(ReceiverLogRedactionTest, LongHostileRunsAreScannedInOnePass) {
    for (const std::string unit : {"/", "A1b", "ab:", "0x"}) {
        // The run ends at or just past 262144 characters: "A1b" stops at 262146. Rescanning the
        // rest from each position would take some 34 billion steps and show up as a hang.
        std::string big;
        while (big.size() < (256u << 10)) big += unit;
        EXPECT_FALSE(redactedReceiverLog(big).empty()) << unit;
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Secret-looking words written right against each other: one pass takes out
// all that a second pass over its output would, and leaves the same text.
TEST(ReceiverLogRedactionTest, AdjacentWordsAreTakenOutInOnePass) {
    struct Row {
        std::string in, out;
    };
    const std::string hex40 = "728394abcdef028394abcdef0928394abcdef012";
    const std::string base64 = "+BBBBBBBBBBBBB++++++BBBBBBBBBBBBBBB728394abcdef028394abcdef09x01+r3";
    // Ten pairs, well short of the 32 above, already count as a fingerprint.
    const std::string fingerprint = "ab:cd:ef:01:23:45:67:89:ab:cd";
    // The base64 text begins with a plus; substr(1) drops it so that a row can choose its own
    // joint. The plus goes with a token that follows it, but stays between two hex keys. After
    // /home/ the joined text belongs to the user name and goes with it.
    const std::vector<Row> rows{
        {"ee=" + hex40 + base64, "ee=<hex><token>"},
        {"ee=0X" + hex40 + "/" + base64.substr(1), "ee=<hex>/" + base64.substr(1)},  // a slash starts a path
        {"k " + fingerprint + "+" + base64.substr(1) + " end", "k <fingerprint><token> end"},
        {"p /home/anna/" + hex40 + " end", "p /home/<user>/<hex> end"},
        {"p /home/anna+" + base64.substr(1), "p /home/<user>"},
        {"t " + hex40 + "+" + hex40 + " end", "t <hex>+<hex> end"},
        {"short 0x1F+" + base64.substr(1), "short <token>"},
    };
    for (const auto& row : rows) {
        const std::string once = redactedReceiverLog(row.in);
        EXPECT_EQ(once, row.out) << row.in;
        // Compared with the first result and not with row.out, so this still tells whether the
        // output is stable when the line above has failed.
        EXPECT_EQ(redactedReceiverLog(once), once) << row.in;
    }
}

}  // namespace
}  // namespace tarnwick
