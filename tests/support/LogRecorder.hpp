#pragma once
// Collects the log lines written while it lives, from every category or from one.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

class LogRecorder {
public:
    LogRecorder() : LogRecorder(std::nullopt) {}
    explicit LogRecorder(std::optional<std::string> category);
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> lines() const;
    // How many lines contain `text`.
    size_t count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear();

private:
    std::optional<std::string> category_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tarnwick::testing
