/*
 * Runs a compiled PCRE2 pattern over text and rebuilds the text with each match replaced. The
 * constructor compiles once into Code, which owns the compiled pattern, and each call to replace
 * makes its own match data. The fixed-string overload wraps its string in a callback and goes
 * through the same loop.
 */
#include "diagnostics/RegexPattern.hpp"

// Must come before pcre2.h, which uses it to map the plain names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace tarnwick {

struct RegexPattern::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

RegexPattern::RegexPattern(const std::string& source, bool caseless) : code_(std::make_unique<Code>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &offset,
                                nullptr);
}

// Defined here, where Code is complete, as unique_ptr needs that to delete it.
RegexPattern::~RegexPattern() = default;

bool RegexPattern::valid() const { return code_->code != nullptr; }

std::string RegexPattern::replace(std::string_view text, const std::function<std::string(const Groups&)>& with) const {
    if (!code_->code) return std::string(text);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    std::string out;
    size_t copied = 0, at = 0;
    while (at <= text.size()) {
        const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data,
                                   nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        Groups groups;
        // rc is the highest group set plus one, so groups may be shorter than the pattern:
        // "(a)|(b)" on "a" gives two entries.
        for (int i = 0; i < rc; ++i)
            groups.push_back(ov[2 * i] == PCRE2_UNSET ? std::string_view()
                                                      : text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        out.append(text.substr(copied, ov[0] - copied));
        out += with(groups);
        copied = ov[1];
        // An empty match steps one byte on, or the loop would never end; copied stays behind, so
        // that byte is still written. "x*" on "ab" with "-" gives "-a-b-".
        at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    pcre2_match_data_free(data);
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

std::string RegexPattern::replace(std::string_view text, const std::string& with) const {
    return replace(text, [&](const Groups&) { return with; });
}

}  // namespace tarnwick
