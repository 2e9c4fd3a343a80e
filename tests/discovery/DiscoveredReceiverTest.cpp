/*
 * Builds receivers from literal service names, host names, addresses and TXT entries, with no
 * network involved, and checks the values derived from them. Most expectations pin an order of
 * preference: which entry supplies the identifier, the shown name or the address for a transport,
 * and what is used when it is blank or absent. The later tests cover the sort order and the
 * cleaning of text that arrives from the network, where shown fields are cleaned but the service
 * name used for resolving stays as sent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/TxtRecord.hpp"

using namespace tarnwick;

namespace {
SocketAddress v4(const char* text) {
    // The four bytes have to exist beforehand, because inet_pton writes straight into the buffer,
    // in network byte order.
    SocketAddress a{AF_INET, Bytes(4)};
    ::inet_pton(AF_INET, text, a.address.data());
    return a;
}
// Filler bytes suffice, since the address is there only to be left out of the IPv4 list.
SocketAddress v6() { return SocketAddress{AF_INET6, Bytes(16, 0xfe)}; }
}  // namespace

TEST(DiscoveredReceiver, BuildsFromTxtAndResolvedAddresses) {
    // The blank displayUUID counts as absent, so receiverUUID supplies the identifier. Further
    // down, where both are filled in, displayUUID wins.
    auto txt = makeTxtRecord({{"displayUUID", " "},
                              {"receiverUUID", "ab-1"},
                              {"tbIP", "169.254.3.4"},
                              {"usbIP", "10.9.0.2"},
                              {"netIP", "192.168.1.20"},
                              {"panel", "iMac 27"},
                              {"panelWidth", "5120"},
                              {"panelHeight", "2880"},
                              {"supportsHEVCDecode", " 1 "},
                              {"computer", "  Studio iMac "},
                              {"model", "iMac19,1"},
                              {"os", "13.6"}});
    auto r = DiscoveredReceiver::make("Tarnwick Studio", "studio.local.", {v6(), v4("192.168.1.20"), v4("169.254.3.4")}, txt);
    EXPECT_EQ(r.receiverUUID, "ab-1");
    // There is no name entry, so the name comes from the service name without its product prefix.
    EXPECT_EQ(r.receiverName, "Studio");
    EXPECT_EQ(r.resolvedIPv4Addresses, (std::vector<std::string>{"192.168.1.20", "169.254.3.4"}));
    EXPECT_EQ(r.preferredIP, "192.168.1.20");
    EXPECT_EQ(r.panelSummary, "iMac 27 (5120x2880)");
    // The value is trimmed before it is compared with "1"; the text "true", tried in the next
    // test, does not switch the flag on.
    EXPECT_TRUE(r.supportsHEVCDecode);
    EXPECT_EQ(r.computerName, std::optional<std::string>("Studio iMac"));
    EXPECT_EQ(r.displayName(), std::optional<std::string>("Studio iMac"));
    EXPECT_EQ(r.id(), "ab-1|192.168.1.20");
    EXPECT_EQ(r.address(TransportKind::thunderboltBridge), "169.254.3.4");
    EXPECT_EQ(r.address(TransportKind::usbCable), "10.9.0.2");
    EXPECT_EQ(r.address(TransportKind::networkLink), "192.168.1.20");
    // With a link-local address as the second argument, the network link answers with the usbIP
    // value instead of netIP.
    EXPECT_EQ(r.address(TransportKind::networkLink, std::string(" 169.254.1.1")), "10.9.0.2");
}

TEST(DiscoveredReceiver, FallbacksWithoutTxt) {
    auto r = DiscoveredReceiver::make("Tarnwick Den", std::nullopt, {}, {});
    EXPECT_EQ(r.receiverName, "Den");
    EXPECT_EQ(r.preferredIP, "");
    // The id joins an identifier and the preferred address with a bar. Without a UUID the full
    // service name, prefix included, stands in, and the missing address leaves nothing after the
    // bar.
    EXPECT_EQ(r.id(), "Tarnwick Den|");
    EXPECT_FALSE(r.computerName);
    EXPECT_FALSE(r.displayName());
    EXPECT_EQ(r.address(TransportKind::usbCable), "");
    // Only the second resolved address is link-local.
    auto t = DiscoveredReceiver::make("x", std::nullopt, {v4("10.0.0.1"), v4("169.254.9.9")},
                                      makeTxtRecord({{"supportsHEVCDecode", "true"}, {"displayUUID", "D"}, {"receiverUUID", "R"}}));
    // No tbIP entry is given, so the resolved list is searched for a link-local address, and the
    // ordinary one in front of it is passed over.
    EXPECT_EQ(t.address(TransportKind::thunderboltBridge), "169.254.9.9");
    EXPECT_FALSE(t.supportsHEVCDecode);
    EXPECT_EQ(t.receiverUUID, "D");
    // A host name gives the display name without its domain; a blank one none.
    auto h = DiscoveredReceiver::make("svc", std::string("den-imac.local."), {}, {});
    EXPECT_EQ(h.displayName(), std::optional<std::string>("den-imac"));
    // Changing the field afterwards is enough to change the answer, because displayName() works
    // from the current fields and not from a value stored by make().
    h.hostName = "  ";
    EXPECT_FALSE(h.displayName());
}

TEST(DiscoveredReceiver, ShownNamesLoseControlAndBidiCharacters) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // of "Evil" is one.
    auto r = DiscoveredReceiver::make("svc", std::nullopt, {},
                                      makeTxtRecord({{"name", "Den\xE2\x80\xAE" "Evil\x07"}, {"computer", "Lo\tft\xE2\x81\xA6"}}));
    EXPECT_EQ(r.receiverName, "DenEvil");
    EXPECT_EQ(r.displayName(), std::optional<std::string>("Loft"));
    // Kept clean as it came in: the "computer:" key made of it is the one the
    // receiver's profile, cleaned the same way, gives.
    EXPECT_EQ(r.computerName, std::optional<std::string>("Loft"));
}

TEST(DiscoveredReceiver, NameHelpers) {
    struct Case { const char* in; const char* out; };
    // More than a cut at the first dot: a leading dot and a dot after a space are kept, so "a
    // .b.c" gives "a .b", while "a..b" ends at "a".
    for (auto c : std::vector<Case>{{" host.local. ", "host"}, {"a..b", "a"}, {".hidden.local", ".hidden"}, {"plain", "plain"}, {"a .b.c", "a .b"}})
        EXPECT_EQ(shortHostName(c.in), c.out) << c.in;
    // Candidates are tried in order, and a blank one counts as missing. A name consisting of
    // nothing but the product word is kept, since dropping the prefix would leave it empty; the
    // host name loses both prefix and domain.
    EXPECT_EQ(chooseDisplayName(std::string(" Tarnwick "), std::string("Tarnwick Den"), std::nullopt), "Tarnwick");
    EXPECT_EQ(chooseDisplayName(std::string("  "), std::nullopt, std::string("Tarnwick host.local.")), "host");
    EXPECT_EQ(chooseDisplayName(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    struct Model { std::optional<std::string> in; const char* out; };
    // Bare "Mac" identifiers do not spell out the family, so the numbers decide: 15,4 and 14,8
    // land in different families. "PowerMac1,1" contains the word but does not start with it, and
    // gets the general name.
    for (const auto& m : std::vector<Model>{{std::nullopt, "Mac"}, {"Mac", "Mac"}, {"MacBookPro18,1", "MacBook"}, {"iMac19,1", "iMac"},
                                            {"Macmini9,1", "Mac mini"}, {"Mac15,4", "iMac"}, {"Mac14,8", "Mac Pro"},
                                            {"Mac13,10", "Mac Studio"}, {"Mac14,1", "MacBook"}, {"PowerMac1,1", "Mac"}})
        EXPECT_EQ(macFamilyName(m.in), m.out) << m.in.value_or("none");
    // A size is shown only when both width and height are there; a width alone adds nothing.
    EXPECT_EQ(panelSummaryText("", "1", ""), "");
    EXPECT_EQ(panelSummaryText("", "1", "2"), "1x2");
    // The undecodable byte becomes a replacement character while the newline simply disappears.
    EXPECT_EQ(stringFromUTF8Data(bytesOf("\xff" "a\n")), "\xEF\xBF\xBD" "a");
}

TEST(DiscoveredReceiver, SortsByNameThenIdCanonically) {
    auto make = [](std::string service, std::string name, std::string ip) {
        return DiscoveredReceiver::make(service, std::nullopt, {}, makeTxtRecord({{"name", name}, {"ip", ip}}));
    };
    auto upper = make("s1", "Zed", "1");
    auto lower = make("s2", "alpha", "1");
    // The two spellings differ in bytes, 0xC3 against 0x65 at the start, so a plain byte
    // comparison would put the decomposed one first. Treated as equal names, they are ordered by
    // their ids, where s3 comes before s4.
    auto composed = make("s3", "\xC3\xA9", "2");     // é precomposed
    auto decomposed = make("s4", "e\xCC\x81", "1");  // e + combining acute
    // "Z" is 0x5A and "a" is 0x61, so the order is by code and ignores neither case nor locale.
    EXPECT_TRUE(receiverSortOrder(upper, lower));
    EXPECT_FALSE(receiverSortOrder(lower, upper));
    // Canonically equal names fall back to the id.
    EXPECT_TRUE(receiverSortOrder(composed, decomposed));
    // Nothing may sort before itself; std::sort requires this of its comparison.
    EXPECT_FALSE(receiverSortOrder(composed, composed));
}

namespace {
// Whether a text holds a control character, a bidirectional mark or bytes that are not UTF-8.
bool holdsUnsafeCharacters(const std::string& text) {
    if (!isValidUTF8(text)) return true;
    for (const char* mark : {"\xE2\x80\xAE", "\xE2\x80\xAA", "\xE2\x81\xA6", "\xE2\x80\x8F", "\xE2\x80\xA8"})
        if (text.find(mark) != std::string::npos) return true;
    // Where char is signed, bytes of multi-byte characters are negative and would pass as less
    // than 0x20; the test for c >= 0 keeps them from being taken for control characters.
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; });
}
}  // namespace

TEST(DiscoveredReceiver, NetworkTextIsCleanedBeforeItIsShownOrLogged) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each undecodable byte is replaced on its own, so 0xFF and the cut-off 0xC3 give two
    // replacement characters. Well-formed accented and Asian text must come through byte for byte.
    const Case cases[] = {
        {"Den", "Den"},
        {"Den\xE2\x80\xAEtxt.exe", "Dentxt.exe"},  // right-to-left override
        {"\x1B[31mRed\x1B[0m", "[31mRed[0m"},       // terminal escapes lose their ESC
        {"a\r\nb\tc", "abc"},
        {"line\xE2\x80\xA8sep", "linesep"},
        {std::string("bad\xFF\xC3", 5), "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE6\x9D\xB1", "caf\xC3\xA9 \xE6\x9D\xB1"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanOutsideText(c.in), c.out) << c.in;

    const std::string evil = "Evil\xE2\x80\xAE\x1B[2J\n";
    auto r = DiscoveredReceiver::make(evil + "svc", evil + "host.local.", {v4("10.0.0.1")},
                                      makeTxtRecord({{"computer", evil}, {"model", evil}, {"version", evil},
                                                     {"os", evil}, {"panel", evil}, {"displayUUID", evil}}));
    for (const std::string& shown : {r.receiverName, r.displayName().value_or(""), r.model, r.version, r.macOS,
                                     r.panelSummary, describeReceivers({r})}) {
        // One trailing newline is forgiven, because the description ends its line with one; a
        // newline anywhere else still fails. The check for empty text comes first, as back() may
        // not be called on an empty string.
        EXPECT_FALSE(holdsUnsafeCharacters(shown.substr(0, shown.empty() ? 0 : shown.size() - (shown.back() == '\n'))))
            << shown;
    }
    EXPECT_EQ(r.displayName(), std::optional<std::string>("Evil[2J"));
    // The computer and host names are cleaned as they come in, so that the
    // "computer:" and "host:" keys made of them match the ones made of the
    // receiver's profile; the service name the service is resolved by stays
    // as sent.
    EXPECT_EQ(r.computerName, std::optional<std::string>("Evil[2J"));
    EXPECT_EQ(r.hostName, std::optional<std::string>("Evil[2Jhost.local."));
    EXPECT_EQ(r.serviceName, evil + "svc");
    // The cable discovery reads the same value the same way.
    EXPECT_EQ(txtComputerName(makeTxtRecord({{"computer", evil}})), r.computerName);
    // Text that is cleaned away completely counts as no name at all, not as an empty one.
    EXPECT_EQ(txtComputerName(makeTxtRecord({{"computer", "\xE2\x80\xAE\n"}})), std::nullopt) << "nothing left to name";
}
