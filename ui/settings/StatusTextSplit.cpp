/*
 * Takes a finished status text apart again, working on its UTF-8 bytes. The split cuts the
 * technical description off at the last details label, then breaks the rest at its first sentence
 * end; a text with the no-virtual-display lead-in gets fixed lines instead. The failure test
 * renders each failure status with the mark as payload and hands it to templateMatches. Labels and
 * templates come from the store, so the language passed in has to be the one the text was made in.
 */
#include "ui/settings/StatusTextSplit.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "session/DisplaySenderStatusState.hpp"

namespace tarnwick {

namespace {

using Status = DisplaySenderStatusState;

constexpr std::string_view kDetailsKey = "sender.panel.details";
constexpr std::string_view kSentenceBreak = ". ";
constexpr std::string_view kIdeographicFullStop = "\xE3\x80\x82";  // U+3002

enum class Trim { spaces, spacesAndLineBreaks };

bool isLineBreak(uint32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Line breaks are left out on purpose: Trim::spaces has to keep them.
bool isSpace(uint32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool trimmed(uint32_t cp, Trim trim) { return isSpace(cp) || (trim == Trim::spacesAndLineBreaks && isLineBreak(cp)); }

// The code point of the well-formed sequence of `length` bytes at `p`.
uint32_t decode(const unsigned char* p, size_t length) {
    // Indexed by sequence length, the mask keeps the lead byte's payload bits. For E3 80 82 that
    // is 3, then 0xC0, then 0x3002.
    static constexpr std::array<unsigned char, 5> kLeadMask{0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = p[0] & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

// Length of the sequence a lead byte starts; 0 for a continuation or bad byte.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The code point that starts at `at`, with its length; a broken sequence
// counts as one byte that is never white space.
std::pair<uint32_t, size_t> codePointAt(std::string_view text, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const size_t length = sequenceLength(p[0]);
    // The length is checked against the end before the continuation bytes are read, so a sequence
    // cut short isn't read past the text.
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
    return {decode(p, length), length};
}

std::string trim(std::string_view text, Trim how) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, length] = codePointAt(text, begin);
        if (!trimmed(cp, how)) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Walks back over continuation bytes to the lead byte, since white space such as U+3000
        // takes several bytes. If the sequence found there doesn't end exactly at end, as with a
        // space followed by a stray 0x80, trimming stops.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto [cp, length] = codePointAt(text, start);
        if (start + length != end || !trimmed(cp, how)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// Gives one piece more than there are marks, empty ones included, so a single piece means a
// template without a mark.
std::vector<std::string_view> piecesOf(std::string_view templateText) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (size_t mark; (mark = templateText.find(kStatusTemplateMark, from)) != std::string_view::npos;
         from = mark + kStatusTemplateMark.size())
        pieces.push_back(templateText.substr(from, mark - from));
    pieces.push_back(templateText.substr(from));
    return pieces;
}

// The statuses that tell of a failure, in the order they are tried, their
// text payloads set to the template mark.
std::array<Status, 8> failureTemplates() {
    const std::string mark(kStatusTemplateMark);
    return {Status::connectionFailed(mark),
            Status::connectionClosed(mark),
            Status::of(Status::Case::receiverClosedDuringCapture),
            Status::of(Status::Case::virtualDisplayCreationFailed),
            Status::captureError(mark),
            Status::captureDesktopError(mark),
            Status::of(Status::Case::hevcNoFrames),
            Status::of(Status::Case::noFirstFrame)};
}

struct DetailsCut {
    std::string body;
    std::optional<std::string> detailsLine;
};

// Takes the technical description after the last details label off the text.
DetailsCut cutDetails(std::string_view text, DisplaySenderLanguage language, LocalizationStore& store) {
    // Rendering the details text with an empty value leaves the label alone; the trim drops the
    // space that would have stood before the value.
    const std::string label = trim(store.text(kDetailsKey, language, {{"details", ""}}), Trim::spaces);
    // An empty label would be found at the end of any text, so it counts as not found.
    const size_t at = label.empty() ? std::string_view::npos : text.rfind(label);
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};
    DetailsCut cut{trim(text.substr(0, at), Trim::spacesAndLineBreaks), std::nullopt};
    std::string description = trim(text.substr(at + label.size()), Trim::spacesAndLineBreaks);
    // A label with nothing after it is still cut from the body, but gives no details line.
    if (!description.empty()) cut.detailsLine = store.text(kDetailsKey, language, {{"details", description}});
    return cut;
}

// Headline and second line of a text cut at its first sentence break.
void splitSentences(std::string_view body, StatusTextSplit& out) {
    const size_t stop = body.find(kSentenceBreak);
    const size_t ideographic = body.find(kIdeographicFullStop);
    // npos is the largest value, so this also holds when only the ideographic stop is present and
    // fails when neither is. "Lost. Try again." breaks at 4 into "Lost" and "Try again.", whose
    // own full stop stays.
    const bool ideographicFirst = ideographic < stop;
    const size_t at = ideographicFirst ? ideographic : stop;
    if (at != std::string_view::npos) {
        const size_t breakLength = ideographicFirst ? kIdeographicFullStop.size() : kSentenceBreak.size();
        out.headline = std::string(body.substr(0, at));
        std::string rest = trim(body.substr(at + breakLength), Trim::spacesAndLineBreaks);
        if (!rest.empty()) out.detail = std::move(rest);
        return;
    }
    // A full stop at the very end has no space after it and so isn't a break; "Connected." becomes
    // "Connected" here.
    if (body.ends_with(kIdeographicFullStop))
        body.remove_suffix(kIdeographicFullStop.size());
    else if (body.ends_with('.'))
        body.remove_suffix(1);
    out.headline = std::string(body);
}

}  // namespace

// Takes the earliest place for each middle piece, which leaves the most text for the later ones,
// so no other place needs trying. The pieces "Closed: ", " (" and ")" match "Closed: x (1)": the
// middle left to search is "x (1", and " (" is found at 1. Payloads may be empty.
bool StatusTextSplitter::templateMatches(std::string_view text, std::string_view templateText) {
    const auto pieces = piecesOf(templateText);
    if (pieces.size() < 2) return text == templateText;
    const std::string_view first = pieces.front();
    const std::string_view last = pieces.back();
    if (!text.starts_with(first) || !text.ends_with(last)) return false;
    // The first and last piece may not share bytes: "ab" and "ba" both fit the ends of "aba", but
    // 3 is less than 4. Without this the length below would wrap around.
    if (text.size() < first.size() + last.size()) return false;
    std::string_view left = text.substr(first.size(), text.size() - first.size() - last.size());
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        const size_t at = left.find(pieces[i]);
        if (at == std::string_view::npos) return false;
        left.remove_prefix(at + pieces[i].size());
    }
    return true;
}

bool isVirtualDisplayFailureStatus(std::string_view statusText, DisplaySenderLanguage language,
                                   LocalizationStore& store) {
    // The namespace is spelled out because the parameter statusText hides the function of that
    // name.
    for (const auto& failure : failureTemplates())
        if (splitStatusText.templateMatches(statusText, tarnwick::statusText(language, failure, store))) return true;
    return statusText.starts_with(kNoVirtualDisplayPrefix);
}

StatusTextSplit StatusTextSplitter::operator()(std::string_view statusText, DisplaySenderLanguage language,
                                               LocalizationStore& store) const {
    DetailsCut cut = cutDetails(statusText, language, store);
    StatusTextSplit out;
    // Here the cut is ignored: the whole text, not just the part after a label, becomes the
    // description.
    if (statusText.starts_with(kNoVirtualDisplayPrefix)) {
        out.headline = store.text("sender.panel.attention", language);
        out.detail = store.text("sender.status.virtual_display_creation_failed", language);
        out.detailsLine = store.text(kDetailsKey, language, {{"details", std::string(statusText)}});
        return out;
    }
    out.detailsLine = std::move(cut.detailsLine);
    splitSentences(cut.body, out);
    return out;
}

}  // namespace tarnwick
