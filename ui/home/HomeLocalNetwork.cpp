/*
 * Cuts a marked-up explanation into a title and a body. The lookup fills in the app's name first,
 * and the splitter then works on views of that text and copies only the results.
 */
#include "ui/home/HomeLocalNetwork.hpp"

#include <vector>

namespace tarnwick {
namespace {

std::string_view trimmedHorizontally(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

LocalNetworkDeniedTexts splitLocalNetworkExplanation(std::string_view explanation) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    // "**A** b **c**" gives the pieces "", "A", " b ", "c" and "".
    for (size_t at = explanation.find("**"); at != std::string_view::npos; at = explanation.find("**", from)) {
        pieces.push_back(explanation.substr(from, at - from));
        from = at + 2;
    }
    pieces.push_back(explanation.substr(from));
    // Fewer than three pieces means the marks never closed; text before the first mark means the
    // bold part is no lead-in.
    if (pieces.size() < 3 || !trimmedHorizontally(pieces[0]).empty()) return {std::string(explanation), {}};
    // The rest keeps its own marks: only the first pair makes the title.
    const size_t restStart = pieces[2].data() - explanation.data();
    return {std::string(pieces[1]), std::string(trimmedHorizontally(explanation.substr(restStart)))};
}

LocalNetworkDeniedTexts localNetworkDeniedTexts(DisplaySenderLanguage language, LocalizationStore& store) {
    return splitLocalNetworkExplanation(store.text("sender.home.local_network_denied", language,
                                                   {{"brand", store.text("common.app_name", language)}}));
}

}  // namespace tarnwick
