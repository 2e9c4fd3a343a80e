/*
 * Builds the nudge status texts around one machine noun. cableNudgeDeviceName reduces free family
 * text to that noun, and the line functions compare it exactly with "iMac" or "MacBook" to choose
 * article, elision and pronoun, so a differently spelled noun gets the default grammar. Italian
 * breaks out of each switch and is built after it, which also gives a language value outside the
 * enum a text.
 */
#include "discovery/CableNudgeLines.hpp"

#include <algorithm>
#include <cctype>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/TxtRecord.hpp"

namespace tarnwick {

std::string cableNudgeDeviceName(const std::optional<std::string>& family) {
    if (!family) return "iMac";
    std::string text = trimWhitespace(*family);
    if (text.empty()) return "iMac";
    std::string lowered = text;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 text are where char is signed.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The article is looked for in the lowered copy but cut from the original, so the noun keeps
    // its capitals: "The MacBook" becomes "MacBook".
    if (startsWith(lowered, "the ")) text = trimWhitespace(text.substr(4));
    std::string name = macFamilyName(text);
    return name.empty() ? "iMac" : name;
}

std::string cableNudgeWaitingLine(DisplaySenderLanguage language, const std::string& d) {
    switch (language) {
        case DisplaySenderLanguage::english: return "Waiting for the " + d + " to answer.";
        case DisplaySenderLanguage::german: return "Warte auf eine Antwort vom " + d + ".";
        case DisplaySenderLanguage::french:
            // "iMac" takes the elided "de l’iMac"; other nouns take the contracted "du", as in "du
            // MacBook".
            return d == "iMac" ? "En attente de la réponse de l’iMac." : "En attente de la réponse du " + d + ".";
        case DisplaySenderLanguage::chinese: return "正在等待 " + d + " 响应。";
        case DisplaySenderLanguage::italian: break;
    }
    return d == "iMac" ? "In attesa che l’iMac risponda." : "In attesa che il " + d + " risponda.";
}

std::string cableNudgeAskingLine(DisplaySenderLanguage language, const std::string& d) {
    switch (language) {
        case DisplaySenderLanguage::english: return "Asking the " + d + " to look for this computer…";
        case DisplaySenderLanguage::german:
            // "MacBook" is neuter and other nouns are treated as masculine. The std::string
            // wrapper is needed because two string literals cannot be joined with +.
            return std::string(d == "MacBook" ? "Das" : "Der") + " " + d + " wird gebeten, nach diesem Computer zu suchen…";
        case DisplaySenderLanguage::french:
            return d == "iMac" ? "Demande à l’iMac de rechercher cet ordinateur…"
                               : "Demande au " + d + " de rechercher cet ordinateur…";
        case DisplaySenderLanguage::chinese: return "正在请求 " + d + " 寻找这台电脑…";
        case DisplaySenderLanguage::italian: break;
    }
    return d == "iMac" ? "Chiedo all’iMac di cercare questo computer…" : "Chiedo al " + d + " di cercare questo computer…";
}

std::string cableNudgeSleepHintLine(DisplaySenderLanguage language, const std::string& d) {
    switch (language) {
        case DisplaySenderLanguage::english:
            return "The " + d + " hasn’t seen the cable. Put it to sleep for 10 seconds (Apple menu › Sleep), then wake it.";
        case DisplaySenderLanguage::german:
            // MacBook has its own text because the pronoun at the end changes along with the
            // article: "wecke es" here, "wecke ihn" below.
            if (d == "MacBook")
                return "Das MacBook hat das Kabel nicht erkannt. Aktiviere für 10 Sekunden den Ruhezustand (Apple-Menü › "
                       "Ruhezustand) und wecke es dann auf.";
            return "Der " + d +
                   " hat das Kabel nicht erkannt. Aktiviere für 10 Sekunden den Ruhezustand (Apple-Menü › Ruhezustand) und "
                   "wecke ihn dann auf.";
        case DisplaySenderLanguage::french:
            if (d == "iMac")
                return "L’iMac n’a pas détecté le câble. Suspendez l’activité pendant 10 secondes (menu Pomme › Suspendre "
                       "l’activité), puis réveillez-le.";
            return "Le " + d +
                   " n’a pas détecté le câble. Suspendez l’activité pendant 10 secondes (menu Pomme › Suspendre l’activité), "
                   "puis réveillez-le.";
        case DisplaySenderLanguage::chinese: return d + " 未能识别连接线。请将其睡眠 10 秒（苹果菜单 › 睡眠），然后唤醒它。";
        case DisplaySenderLanguage::italian: break;
    }
    if (d == "iMac")
        return "L’iMac non ha rilevato il cavo. Mettilo in stop per 10 secondi (menu Apple › Stop), quindi riattivalo.";
    return "Il " + d + " non ha rilevato il cavo. Mettilo in stop per 10 secondi (menu Apple › Stop), quindi riattivalo.";
}

}  // namespace tarnwick
