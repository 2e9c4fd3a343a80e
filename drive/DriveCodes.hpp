#pragma once
// The drive's answer codes and their words. The drive keeps one numbering for
// every answer, whatever the mount backend: 0 for success, the classic BSD
// error numbers (16 busy, 17 already mounted, 61 refused, 80/81 sign-in
// refused, …) and a few negative codes of its own. Backends translate their
// errors into these numbers; the words are the drive's own, never the host's
// error strings (its numbers differ).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::DriveCodes {

constexpr int32_t ok = 0;
constexpr int32_t notPermitted = 1;
constexpr int32_t noSuchEntry = 2;
constexpr int32_t noSuchProcess = 3;
constexpr int32_t ioError = 5;
constexpr int32_t accessDenied = 13;
constexpr int32_t busy = 16;
constexpr int32_t alreadyMounted = 17;
constexpr int32_t invalidArgument = 22;
constexpr int32_t notSupported = 45;
constexpr int32_t networkUnreachable = 51;
constexpr int32_t timedOut = 60;
constexpr int32_t connectionRefused = 61;
constexpr int32_t hostDown = 64;
constexpr int32_t hostUnreachable = 65;
constexpr int32_t authenticationError = 80;
constexpr int32_t needAuthenticator = 81;
constexpr int32_t noSharesAvailable = -6003;
constexpr int32_t netfsNoSharesAvailable = -5998;
constexpr int32_t userCanceled = -128;
constexpr int32_t noAnswer = -1000060;
constexpr int32_t notTried = -1;  // an unmount the drive did not call

// The words of a code in log lines: "0 (ok)", "no answer from macOS",
// "-6003 (…)", "-36 (NetFS/OSStatus)", "61 (POSIX Connection refused)".
std::string statusText(int32_t code);

// This host's errno as the drive's number (ECONNREFUSED 111 -> 61, …); an
// errno without a counterpart becomes 5 (input/output error).
int32_t fromErrno(int hostErrno);

// A share name that may be stored and put into an smb:// address: not empty,
// at most 255 bytes of UTF-8, no "/", not "." or "..", no control character.
bool isSafeShareName(std::string_view name);
bool hasControlCharacter(std::string_view text);

// "smb://host/share" with the share percent-encoded; "smb://host" without one.
std::string smbAddress(std::string_view host, std::optional<std::string_view> share = std::nullopt);
// The first path piece of an address or path, percent-decoded; nothing when
// there is none, it does not decode, or it is empty.
std::optional<std::string> shareName(std::string_view address);
// The host and the account of an smb:// address (smb://user@host/share);
// nothing without a host.
struct AddressParts {
    std::string host;
    std::optional<std::string> account;
};
std::optional<AddressParts> addressParts(std::string_view address);
// The last path component of a mount point.
std::string lastComponent(std::string_view path);

}  // namespace tarnwick::DriveCodes
