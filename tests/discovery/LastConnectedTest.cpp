/*
 * Covers the stored record of the last connection to each receiver, the sentence built from it,
 * and the wording of the cable nudge lines. The record tests write through an ephemeral settings
 * store and look at both the loaded values and the raw bytes. The summary tests pass the current
 * time and the time zone in as arguments, so the results do not depend on the clock or zone of the
 * machine. The expected texts are exact, so a change of wording must be made here too.
 */
#include <gtest/gtest.h>

#include "discovery/CableNudgeLines.hpp"
#include "discovery/LastConnected.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;

namespace {
// Local times in Europe/Rome (UTC+1 in winter).
constexpr double kToday0001 = 1797375660;      // 2026-12-16 00:01
// Two minutes before kToday0001, across midnight in Rome. In UTC the two are 22:59 and 23:01 of
// the same 15 December, which the last check of the summary test relies on.
constexpr double kYesterday2359 = 1797375540;  // 2026-12-15 23:59
constexpr double kTwoDaysAgo = 1797246000;     // 2026-12-14 12:00
constexpr double kEarlierYear = 1740913200;    // 2025-03-02 12:00
const std::string kRome = "Europe/Rome";
}  // namespace

TEST(LastConnected, RecordsPerPairingAndWritesOnlyChanges) {
    auto defaults = UserDefaults::ephemeral();
    LastConnected::Session s{"rec-1", TransportKind::thunderboltBridge, true, std::string("iMac19,1"), 5120, 2880};
    LastConnected::record(s, kTwoDaysAgo, *defaults);
    LastConnected::record({"rec-2", TransportKind::usbCable, false, std::nullopt, 0, 0}, kToday0001, *defaults);
    EXPECT_EQ(LastConnected::load("rec-1", *defaults),
              (LastConnected{kTwoDaysAgo, "thunderbolt3", std::string("iMac19,1"), 5120, 2880}));
    auto second = LastConnected::load("rec-2", *defaults);
    EXPECT_EQ(second, (LastConnected{kToday0001, "usbA", std::nullopt, 0, 0}));
    // The stored date counts from 2001, not 1970: 1797246000 less 978307200 is 818938800. Loading
    // adds the difference back, so callers see Unix seconds. The model that rec-2 lacks must not
    // be written as null.
    std::string stored = stringOf(*defaults->dataForKey(kLastConnectedKey));
    EXPECT_NE(stored.find("\"date\":818938800"), std::string::npos) << stored;  // seconds since 2001
    EXPECT_EQ(stored.find("null"), std::string::npos);

    // Saving an equal record leaves the stored bytes alone; a damaged store starts afresh.
    defaults->set(kLastConnectedKey, DefaultsValue(bytesOf("{\"rec-1\":" + std::string("{\"bad\":1}") + "}")));
    // The store is a valid object here, but the entry has none of the record's fields, so it loads
    // as nothing.
    EXPECT_FALSE(LastConnected::load("rec-1", *defaults));
    // A list cannot hold entries by receiver id, so record has to replace the whole value before
    // rec-1 can be stored.
    defaults->set(kLastConnectedKey, DefaultsValue(bytesOf("[]")));
    LastConnected::record(s, kTwoDaysAgo, *defaults);
    auto before = defaults->dataForKey(kLastConnectedKey);
    LastConnected::record(s, kTwoDaysAgo, *defaults);
    EXPECT_EQ(defaults->dataForKey(kLastConnectedKey), before);
    EXPECT_FALSE(LastConnected::load("rec-2", *defaults));

    // The bridge transport alone does not tell the Thunderbolt generation, so the model decides
    // it.
    EXPECT_EQ(tarnHomeCable(TransportKind::thunderboltBridge, std::string("iMac17,1")), TarnHomeCable::thunderbolt2);
    EXPECT_EQ(tarnHomeCable(TransportKind::thunderboltBridge, std::string("Mac15,4")), TarnHomeCable::thunderbolt3);
    // Over the local network there is no cable, whatever the model.
    EXPECT_EQ(tarnHomeCable(TransportKind::networkLink, std::string("iMac17,1")), TarnHomeCable::network);
    // Without a model the bridge counts as Thunderbolt 2.
    EXPECT_EQ(tarnHomeCable(TransportKind::thunderboltBridge, std::nullopt), TarnHomeCable::thunderbolt2);
    EXPECT_EQ(iMacModelNameKey(std::string("iMac19,2"), 4096, 2304), "sender.home.model_21_4k");
    // The lower-case "imac" is not recognised even with a 5K panel, whereas "iMac19,1" with the
    // same panel is named as the 27-inch 5K in the summaries below.
    EXPECT_EQ(iMacModelNameKey(std::string("imac19,1"), 5120, 2880), std::nullopt);
}

TEST(LastConnected, SummaryLinesInAllFiveLanguages) {
    // The three records cover the wording's branches: a known model with its panel gets the full
    // name, while one with no panel size or no model is plain "iMac". Both Thunderbolt generations
    // read as "Thunderbolt", and the year appears only when it differs from the current one.
    LastConnected fiveK{kYesterday2359, "thunderbolt3", std::string("iMac19,1"), 5120, 2880};
    LastConnected usb{kTwoDaysAgo, "usbA", std::string("Mac15,4"), 0, 0};
    LastConnected old{kEarlierYear, "thunderbolt2", std::nullopt, 0, 0};
    struct Case {
        DisplaySenderLanguage language;
        std::string yesterday, twoDaysAgo, earlierYear;
    };
    std::vector<Case> cases = {
        {DisplaySenderLanguage::english, "Last connected yesterday · iMac 27-inch 5K · Thunderbolt",
         "Last connected on 14 December · iMac · USB cable", "Last connected on 2 March 2025 · iMac · Thunderbolt"},
        {DisplaySenderLanguage::italian, "Ultima connessione ieri · iMac 27 pollici 5K · Thunderbolt",
         "Ultima connessione il 14 dicembre · iMac · cavo USB", "Ultima connessione il 2 marzo 2025 · iMac · Thunderbolt"},
        {DisplaySenderLanguage::german, "Zuletzt gestern verbunden · iMac 27 Zoll 5K · Thunderbolt",
         "Zuletzt verbunden am 14. Dezember · iMac · USB-Kabel", "Zuletzt verbunden am 2. März 2025 · iMac · Thunderbolt"},
        {DisplaySenderLanguage::french, "Dernière connexion hier · iMac 27 pouces 5K · Thunderbolt",
         "Dernière connexion le 14 décembre · iMac · câble USB", "Dernière connexion le 2 mars 2025 · iMac · Thunderbolt"},
        {DisplaySenderLanguage::chinese, "上次连接：昨天 · 27 英寸 iMac 5K · 雷雳", "上次连接：12月14日 · iMac · USB 连接线",
         "上次连接：2025年3月2日 · iMac · 雷雳"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LastConnected::summaryText(fiveK, kToday0001, kRome, c.language), c.yesterday);
        EXPECT_EQ(LastConnected::summaryText(usb, kToday0001, kRome, c.language), c.twoDaysAgo);
        EXPECT_EQ(LastConnected::summaryText(old, kToday0001, kRome, c.language), c.earlierYear);
    }
    // Half a minute before 00:01 is 00:00:30, still the same day, while two minutes before was
    // yesterday. The calendar day in the given zone counts, not the time elapsed.
    LastConnected today{kToday0001 - 30, "usbA", std::nullopt, 0, 0};
    EXPECT_EQ(LastConnected::summaryText(today, kToday0001, kRome, DisplaySenderLanguage::english),
              "Last connected today · iMac · USB cable");
    // In another zone the same instants fall on other days.
    EXPECT_EQ(LastConnected::summaryText(fiveK, kToday0001, "UTC", DisplaySenderLanguage::english),
              "Last connected today · iMac 27-inch 5K · Thunderbolt");
}

TEST(CableNudgeLines, NounsArticlesAndElisions) {
    // A missing or blank name falls back to "iMac", and a leading English article is dropped in
    // any letter case, so that each language can put its own article in front.
    EXPECT_EQ(cableNudgeDeviceName(std::nullopt), "iMac");
    EXPECT_EQ(cableNudgeDeviceName(std::string("  ")), "iMac");
    EXPECT_EQ(cableNudgeDeviceName(std::string("THE MacBook")), "MacBook");
    EXPECT_EQ(cableNudgeDeviceName(std::string("Mac mini")), "Mac mini");
    using L = DisplaySenderLanguage;
    EXPECT_EQ(cableNudgeWaitingLine(L::english, "iMac"), "Waiting for the iMac to answer.");
    // The article follows the device as well as the language: German has "Das MacBook" but "Der
    // iMac", and French and Italian elide before the vowel of "iMac" where "Mac mini" takes "du".
    EXPECT_EQ(cableNudgeAskingLine(L::german, "MacBook"), "Das MacBook wird gebeten, nach diesem Computer zu suchen…");
    EXPECT_EQ(cableNudgeAskingLine(L::german, "iMac"), "Der iMac wird gebeten, nach diesem Computer zu suchen…");
    EXPECT_EQ(cableNudgeWaitingLine(L::french, "Mac mini"), "En attente de la réponse du Mac mini.");
    EXPECT_EQ(cableNudgeWaitingLine(L::french, "iMac"), "En attente de la réponse de l’iMac.");
    EXPECT_EQ(cableNudgeSleepHintLine(L::chinese, "iMac"), "iMac 未能识别连接线。请将其睡眠 10 秒（苹果菜单 › 睡眠），然后唤醒它。");
    EXPECT_EQ(cableNudgeAskingLine(L::italian, "iMac"), "Chiedo all’iMac di cercare questo computer…");
    EXPECT_EQ(cableNudgeSleepHintLine(L::german, "MacBook"),
              "Das MacBook hat das Kabel nicht erkannt. Aktiviere für 10 Sekunden den Ruhezustand (Apple-Menü › Ruhezustand) "
              "und wecke es dann auf.");
    // A language value of 99 gets the Italian text, the fallback for a value with no wording of
    // its own.
    EXPECT_EQ(cableNudgeSleepHintLine(static_cast<L>(99), "Mac Pro"),
              "Il Mac Pro non ha rilevato il cavo. Mettilo in stop per 10 secondi (menu Apple › Stop), quindi riattivalo.");
}
