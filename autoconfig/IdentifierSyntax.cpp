/*
 * Tests a text from left to right, its first character against one set and the rest against
 * another.
 */
#include "autoconfig/IdentifierSyntax.hpp"

namespace tarnwick::TarnAutoConfig {

namespace {

bool inSet(std::string_view set, char c) {
    for (size_t i = 0; i < set.size(); ++i) {
        // A '-' makes a range only between two characters: in "a-z0-9.-" the last one has nothing
        // after it and stands for itself.
        const bool isRange = i + 2 < set.size() && set[i + 1] == '-';
        if (isRange) {
            if (c >= set[i] && c <= set[i + 2]) return true;
            i += 2;
        } else if (c == set[i]) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IdentifierSyntax::matches(std::string_view text) const {
    if (text.empty() || !inSet(leading, text.front())) return false;
    if (followingRequired && text.size() < 2) return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (!inSet(following, text[i])) return false;
    return true;
}

}  // namespace tarnwick::TarnAutoConfig
