#pragma once
// One regular expression (PCRE2, UTF-8), compiled once when made and shared
// read-only afterwards. A pattern that does not compile matches nothing.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class RegexPattern {
public:
    explicit RegexPattern(const std::string& source, bool caseless = false);
    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    bool valid() const;
    using Groups = std::vector<std::string_view>;  // group 0 is the whole match; unset groups are empty
    // Every match, left to right, replaced by what `with` gives for it.
    std::string replace(std::string_view text, const std::function<std::string(const Groups&)>& with) const;
    std::string replace(std::string_view text, const std::string& with) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

}  // namespace tarnwick
