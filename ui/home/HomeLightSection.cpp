/*
 * Turns a snapshot of session facts into the values the light rows draw, and builds the even-edges
 * note. Both keep no state, so equal facts give equal rows.
 */
#include "ui/home/HomeLightSection.hpp"

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

HomeLightRows HomeLightRows::of(const HomeLightFacts& facts) {
    HomeLightRows rows;
    rows.followsRow = facts.supportsNightShift;
    // A presentation value takes over both the position and the right to change it: with
    // presentationFollows false and matchThisMacDisplayTone true, the switch reads off and cannot
    // be written.
    rows.followsWritable = !facts.presentationFollows.has_value();
    rows.followsShown = facts.presentationFollows.value_or(facts.matchThisMacDisplayTone);
    rows.warmthShown = facts.presentationShowsWarmth.value_or(rows.followsShown && facts.supportsNightShiftStrength);
    rows.warmthValue = facts.nightShiftStrength.value_or(facts.manualNightShiftStrength);
    rows.edgesRow = facts.supportsPinkEdges;
    // Worked out apart from edgesRow, so it can be true while that row is hidden.
    rows.edgesFirst = !facts.supportsNightShift;
    return rows;
}

HomeEdgesNote homeEdgesNote(DisplaySenderLanguage language, std::string address) {
    auto& store = LocalizationStore::shared();
    HomeEdgesNote note;
    note.text = store.text("sender.v4.even_edges_detail", language, {});
    std::string link;
    for (const char c : store.text("sender.v4.even_edges_read_more", language, {})) {
        // The no-break space takes more than one byte in UTF-8, so it is appended as a string and
        // not as a char.
        if (c == ' ')
            link += "\u00A0";
        else
            link += c;
    }
    note.link = std::move(link);
    note.address = std::move(address);
    return note;
}

}  // namespace tarnwick
