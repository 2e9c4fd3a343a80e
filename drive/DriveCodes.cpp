#include "drive/DriveCodes.hpp"

#include <cerrno>
#include <map>

#include "platform/Bytes.hpp"

namespace tarnwick::DriveCodes {
namespace {

// The words of the BSD error numbers the drive meets.
const std::map<int32_t, const char*>& posixWords() {
    // Keyed by the drive's BSD numbers, so a host errno must pass through fromErrno before it is
    // looked up here.
    static const std::map<int32_t, const char*> words = {
        {1, "Operation not permitted"},   {2, "No such file or directory"},
        {3, "No such process"},           {4, "Interrupted system call"},
        {5, "Input/output error"},        {9, "Bad file descriptor"},
        {12, "Cannot allocate memory"},   {13, "Permission denied"},
        {16, "Resource busy"},            {17, "File exists"},
        {20, "Not a directory"},          {22, "Invalid argument"},
        {28, "No space left on device"},  {30, "Read-only file system"},
        {35, "Resource temporarily unavailable"},
        {45, "Operation not supported"},  {50, "Network is down"},
        {51, "Network is unreachable"},   {54, "Connection reset by peer"},
        {57, "Socket is not connected"},  {60, "Operation timed out"},
        {61, "Connection refused"},       {63, "File name too long"},
        {64, "Host is down"},             {65, "No route to host"},
        {80, "Authentication error"},     {81, "Need authenticator"},
    };
    return words;
}

}  // namespace

std::string statusText(int32_t code) {
    switch (code) {
    case ok: return "0 (ok)";
    case noAnswer: return "no answer from macOS";
    case noSharesAvailable: return "-6003 (NetAuth kNetAuthErrorNoSharesAvailable)";
    case netfsNoSharesAvailable: return "-5998 (NetFS ENETFSNOSHARESAVAIL)";
    case userCanceled: return "-128 (OSStatus userCanceledErr)";
    default: break;
    }
    // Negative codes without a case above land here, so notTried reads "-1 (NetFS/OSStatus)".
    if (code < 0) return std::to_string(code) + " (NetFS/OSStatus)";
    const auto& words = posixWords();
    const auto it = words.find(code);
    // A number the table lacks still gets a text: 70 becomes "70 (POSIX error 70)".
    return std::to_string(code) + " (POSIX " + (it != words.end() ? it->second : "error " + std::to_string(code)) + ")";
}

// The cases use the host's macros and the results are fixed numbers, which keeps logs and
// comparisons alike on every host. The sign-in codes 80 and 81 never come from here; a backend has
// to return them itself.
int32_t fromErrno(int e) {
    switch (e) {
    case 0: return ok;
    case EPERM: return notPermitted;
    case ENOENT: return noSuchEntry;
    case ESRCH: return noSuchProcess;
    case EINTR: return 4;
    case EIO: return ioError;
    case EBADF: return 9;
    case ENOMEM: return 12;
    case EACCES: return accessDenied;
    case EBUSY: return busy;
    case EEXIST: return alreadyMounted;
    case ENOTDIR: return 20;
    case EINVAL: return invalidArgument;
    case ENOSPC: return 28;
    case EROFS: return 30;
    case EAGAIN: return 35;
    case EOPNOTSUPP: return notSupported;
    case ENETDOWN: return 50;
    case ENETUNREACH: return networkUnreachable;
    case ECONNRESET: return 54;
    case ENOTCONN: return 57;
    case ETIMEDOUT: return timedOut;
    case ECONNREFUSED: return connectionRefused;
    case ENAMETOOLONG: return 63;
    case EHOSTDOWN: return hostDown;
    case EHOSTUNREACH: return hostUnreachable;
    default: return ioError;
    }
}

bool hasControlCharacter(std::string_view text) {
    // Multi-byte UTF-8 sequences never hold bytes below 0x80, so a byte test
    // finds exactly the scalars below U+0020 and U+007F.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The limit counts bytes, not characters. Spaces and "%" are allowed, because smbAddress encodes
// them.
bool isSafeShareName(std::string_view name) {
    if (name.empty() || name.size() > 255 || !isValidUTF8(name)) return false;
    if (name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos) return false;
    return !hasControlCharacter(name);
}

std::string smbAddress(std::string_view host, std::optional<std::string_view> share) {
    std::string out = "smb://";
    out += host;
    if (!share) return out;
    out += '/';
    static const char* hex = "0123456789ABCDEF";
    // The byte must be unsigned: é is C3 A9 and becomes %C3%A9, while a signed char would make the
    // shift a negative index.
    for (unsigned char c : *share) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> shareName(std::string_view address) {
    std::string_view path = address;
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        const auto slash = path.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        path.remove_prefix(slash);
    }
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // Split before decoding, so %2F puts a slash inside the name instead of ending it.
    const auto piece = path.substr(0, path.find('/'));
    std::string decoded;
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '%') {
            decoded += piece[i];
            continue;
        }
        // Two digits must follow: "%41" passes with i + 2 = 2 below 3, "%4" fails.
        if (i + 2 >= piece.size()) return std::nullopt;
        const auto byte = fromHex(piece.substr(i + 1, 2));
        if (!byte || byte->size() != 1) return std::nullopt;
        decoded += static_cast<char>((*byte)[0]);
        i += 2;
    }
    if (decoded.empty() || !isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

std::optional<AddressParts> addressParts(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    auto authority = address.substr(scheme + 3);
    // Cut before the search for "@", so one in the share name is not taken for an account.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    AddressParts parts;
    // The last "@" divides, so an account may contain one itself.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto user = authority.substr(0, at);
        user = user.substr(0, user.find(':'));  // a password in an address is never taken
        if (!user.empty()) parts.account = std::string(user);
        authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 host holds colons, so it ends at "]" and is returned without brackets.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
    } else {
        parts.host = std::string(authority.substr(0, authority.find(':')));
    }
    if (parts.host.empty()) return std::nullopt;
    return parts;
}

// "/Volumes/Data/" gives "Data"; "/" and an empty path give an empty string.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace tarnwick::DriveCodes
