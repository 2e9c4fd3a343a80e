#pragma once
// What is taken out of a log before it joins a logs bundle, the same for this
// app's log and the receiver's:
//   - lines that name a secret, a pairing, a clipboard or a keystroke go whole
//     (the words are matched with ASCII case folding, whatever the locale);
//   - absolute paths go as "[path removed]", except the app's own folders; a
//     home folder at the start of a kept path reads "[home]";
//   - this machine's serials and machine id, the word after "serial" or "S/N"
//     and runs of 32 or more hex digits read "[serial removed]";
//   - IPv4, hardware (":" or "-") and IPv6 addresses, every IPv6 form checked
//     by the system's own parser, read "[address removed]";
//   - login and real names "[user]"; this computer's names, ".local" names and
//     the known receivers' names "[host removed]".
// The patterns are compiled once per redaction object; a redaction is const
// and may be shared across threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct RedactionFacts {
    std::vector<std::string> serials;  // DMI serials and the machine id
    std::vector<std::string> userNames;  // login and real names
    std::vector<std::string> hostNames;  // this computer's names and known receivers' names
    std::vector<std::string> homeFolders;  // absolute; "/home/x", "/Users/x" and "/root" count anyway
    std::vector<std::string> keptFolders;  // the app's own folders, absolute
    // This machine's facts: /sys/class/dmi/id serials, /etc/machine-id, the
    // password database, the host names and the app's XDG folders.
    static RedactionFacts ofThisMachine();
};

class LogRedaction {
public:
    explicit LogRedaction(RedactionFacts facts);
    ~LogRedaction();
    LogRedaction(const LogRedaction&) = delete;
    LogRedaction& operator=(const LogRedaction&) = delete;

    std::string redact(std::string_view text) const;
    // One absolute path: "[home]…" for a kept folder, else none.
    std::optional<std::string> redactPath(std::string_view path) const;

private:
    struct Patterns;
    RedactionFacts facts_;
    std::unique_ptr<Patterns> patterns_;
};

}  // namespace tarnwick
