/*
 * Decides which launch arguments one copy of the app may hand to another, turns commands and
 * answers into single lines and back, and remembers which hand-overs were taken up. The size check
 * measures a command as the encoder would write it, so the two must change together. Only the id
 * memory keeps state.
 */
#include "app/InstanceChannel.hpp"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/LogLine.hpp"

namespace tarnwick {

std::string instanceBusName(const std::filesystem::path& folder) {
    return "app.tarnwick.Tarnwick.d" + HomePaths::folderMark(folder);
}

bool isForwardableURL(const std::string& text) {
    // A line break is turned down before parsing, as a request crosses as one line. An option such
    // as "--connect" parses as a relative URL but has no scheme, so it is not forwarded.
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0;
}

namespace {
constexpr size_t kMostCommandArguments = 64;
constexpr size_t kLongestCommandArgument = 1024;
// "command " or "open ", the longest id and a space before the text.
constexpr size_t kRequestFraming = 8 + 64 + 1;
}  // namespace

std::optional<std::string> handOverSizeError(const std::vector<std::string>& arguments) {
    // Skips the program path and measures only forwardable URLs; other long arguments pass unless
    // a command is present.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const auto& url = arguments[i];
        if (url.size() > kLongestHandOverURL && isForwardableURL(url))
            return fmt::format("{}: a URL of {} bytes; the running copy takes URLs of at most {}",
                               oneLogLine(url, 80), url.size(), kLongestHandOverURL);
    }
    if (!hasLaunchCommand(arguments)) return std::nullopt;
    const std::vector<std::string> command(arguments.begin() + 1, arguments.end());
    if (command.size() > kMostCommandArguments)
        return fmt::format("{} arguments; a command for the running copy has at most {}", command.size(),
                           kMostCommandArguments);
    for (const auto& a : command)
        if (a.size() > kLongestCommandArgument)
            return fmt::format("{}: an argument of {} bytes; a command for the running copy takes at most {}",
                               oneLogLine(a, 80), a.size(), kLongestCommandArgument);
    // Arguments within their own limits can still be too long together, and escaping makes a
    // two-byte letter six bytes. With 73 bytes of framing and one more, the JSON may take at most
    // 8192 - 74 = 8118 bytes.
    if (encodeCommandArguments(command).size() + kRequestFraming + 1 > kLongestHandOverLine)
        return fmt::format("the command's arguments are longer than the {} bytes the running copy takes",
                           kLongestHandOverLine);
    return std::nullopt;
}

std::string replyLine(std::string_view text) { return oneLogLine(text, kLongestReplyLine); }

std::string encodeReply(const InstanceChannel::Reply& reply) {
    const std::string word = reply.refused ? "refused" : "ok";
    return reply.line.empty() ? word : word + " " + replyLine(reply.line);
}

std::optional<InstanceChannel::Reply> decodeReply(std::string_view line) {
    for (const bool refused : {false, true}) {
        const std::string_view word = refused ? "refused" : "ok";
        if (line == word) return InstanceChannel::Reply{refused, {}};
        // Without the test for the space, "okay" would pass as an "ok"; with it, that line matches
        // neither word and gives nothing.
        if (line.size() > word.size() && line.substr(0, word.size()) == word && line[word.size()] == ' ')
            return InstanceChannel::Reply{refused, replyLine(line.substr(word.size() + 1))};
    }
    return std::nullopt;
}

bool hasLaunchCommand(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a == "--connect" || a == "--disconnect"; });
}

bool handsWorkOver(const std::vector<std::string>& arguments) {
    return hasLaunchCommand(arguments) ||
           std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), isForwardableURL);
}

std::string encodeCommandArguments(const std::vector<std::string>& arguments) {
    // No indentation and ASCII only, so a line break inside an argument becomes an escape and the
    // result stays one line. Invalid UTF-8 is replaced, where the default handler would throw.
    return nlohmann::json(arguments).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> decodeCommandArguments(const std::string& line) {
    // Text that does not parse becomes null, which fails the array test. One bad item rejects the
    // whole command.
    const auto json = parseBoundedJson(std::string_view(line)).value_or(nlohmann::json());
    if (!json.is_array() || json.empty() || json.size() > kMostCommandArguments) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : json) {
        if (!item.is_string() || item.get_ref<const std::string&>().size() > kLongestCommandArgument)
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string newHandOverID() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        // Each 32-bit draw gives eight digits, lowest four bits first: 0x1234abcd adds "dcba4321".
        uint32_t bits = source();
        for (int j = 0; j < 8; ++j, bits >>= 4) id.push_back(kDigits[bits & 0xf]);
    }
    return id;
}

bool isHandOverID(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool HandOverIDs::firstTime(const std::string& id) {
    std::lock_guard lock(mutex_);
    // The id is stored at once, still without an answer, so a repeat that comes while the first is
    // running is recognised. A repeat does not renew its place: the 257th new id pushes out the
    // oldest, which would then count as new.
    if (!seen_.emplace(id, std::nullopt).second) return false;
    order_.push_back(id);
    if (order_.size() > kRemembered) {
        seen_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

void HandOverIDs::answered(const std::string& id, const InstanceChannel::Reply& reply) {
    std::lock_guard lock(mutex_);
    // An id pushed out in the meantime is not put back, so seen_ and order_ keep holding the same
    // ids.
    if (auto it = seen_.find(id); it != seen_.end()) it->second = reply;
}

std::optional<InstanceChannel::Reply> HandOverIDs::answerOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(id);
    return it == seen_.end() ? std::nullopt : it->second;
}

}  // namespace tarnwick
