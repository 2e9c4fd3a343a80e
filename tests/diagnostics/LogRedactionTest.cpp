// The logs bundle's redaction over a fixed set of machine facts.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "diagnostics/LogRedaction.hpp"

namespace tarnwick {
namespace {

RedactionFacts facts() {
    RedactionFacts f;
    f.serials = {"C02XK1ABJG5H", "0123456789abcdef0123456789abcdef"};
    f.userNames = {"anna", "Anna Berg", "Berg"};
    f.hostNames = {"annas-laptop", "Living Room iMac"};
    f.homeFolders = {"/srv/people/anna"};
    f.keptFolders = {"/srv/people/anna/.local/state/tarnwick", "/var/tarnwick-data/tarnwick"};
    return f;
}

TEST(LogRedaction, EachKindOfPersonalTextIsTakenOutAndOrdinaryTextStays) {
    const LogRedaction redaction(facts());
    struct Case {
        std::string in, out;
    } cases[] = {
        // addresses, IPv6 in every form the system's parser takes
        {"peer 2001:db8::8a2e:370:7334 up", "peer [address removed] up"},
        {"bound to ::1 port 5", "bound to [address removed] port 5"},
        {"link fe80::1c2b:3dff:fe4a:9a1%en5 ready", "link [address removed] ready"},
        {"full 2001:0db8:85a3:0000:0000:8a2e:0370:7334.", "full [address removed]."},
        {"mapped ::ffff:192.0.2.1 and 192.168.1.20", "mapped [address removed] and [address removed]"},
        {"mac 00-1A-2B-3C-4D-5E and 00:1a:2b:3c:4d:5e", "mac [address removed] and [address removed]"},
        {"at 12:30:45 in std::string, a:b", "at 12:30:45 in std::string, a:b"},
        // serials
        {"model C02XK1ABJG5H", "model [serial removed]"},
        {"Serial: XYZ123, S/N 77AB", "Serial: [serial removed], S/N [serial removed]"},
        {"id 0123456789ABCDEF0123456789ABCDEF", "id [serial removed]"},
        {"key 0x00112233445566778899aabbccddeeff00", "key [serial removed]"},
        {"short cafe1234", "short cafe1234"},
        // people and computers
        {"hello anna, Anna Berg here; annabel stays", "hello [user], [user] here; annabel stays"},
        {"from annas-laptop and Living Room iMac", "from [host removed] and [host removed]"},
        {"resolved studio.local: ok", "resolved [host removed]: ok"},
        // paths
        {"log at /srv/people/anna/.local/state/tarnwick/app.log",
         "log at [home]/.local/state/tarnwick/app.log"},
        {"data in /var/tarnwick-data/tarnwick/frame-dump", "data in /var/tarnwick-data/tarnwick/frame-dump"},
        {"read /home/bob/.config/tarnwick/x.json", "read [home]/.config/tarnwick/x.json"},
        {"prefs /Users/anna/Library/Logs/Tarnwick/a.log", "prefs [home]/Library/Logs/Tarnwick/a.log"},
        {"opened /srv/people/anna/Documents/tax.pdf and /tmp/x", "opened [path removed] and [path removed]"},
        {"fetch https://example.com/api/v1", "fetch https://example.com/api/v1"},
    };
    for (const auto& c : cases) EXPECT_EQ(redaction.redact(c.in), c.out) << c.in;
}

// A receiver's name with a line break and a direction override, kept as it
// was announced (a service name): the log writes it escaped and the app shows
// it cleaned, and the bundle loses it in either form.
TEST(LogRedaction, ANameWithALineBreakIsFoundAsTheLogWritesIt) {
    RedactionFacts f = facts();
    f.hostNames.push_back("Den\nFAKE LINE\u202E");
    const LogRedaction redaction(std::move(f));
    struct Case {
        std::string in, out;
    } cases[] = {
        {"discovery: 1 receiver: Den\\nFAKE LINE\\u202e at 10.0.0.2", "discovery: 1 receiver: [host removed] at [address removed]"},
        {"connect: Connecting to DenFAKE LINE\u2026", "connect: Connecting to [host removed]\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(redaction.redact(c.in), c.out) << c.in;
}

TEST(LogRedaction, LinesNamingSecretsKeysOrPairingGoWholeWhateverTheLocale) {
    const std::string text =
        "one\nPairing code shown\nkeycode 38 down\nKey Code 12\nPRIVATE KEY loaded\nPASSKEY set\n"
        "Keystroke seen\nTOKEN=abc\nclipboard changed\npair link up\nlast";
    // Under a Turkish locale "I" does not fold to "i": the words still match.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    const LogRedaction redaction(facts());
    EXPECT_EQ(redaction.redact(text), "one\npair link up\nlast") << (turkish ? "tr_TR" : "C locale");
    EXPECT_EQ(redaction.redact("AUTHORIZATION: x\nPAIRING\nok"), "ok");
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace tarnwick
