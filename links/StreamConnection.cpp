/*
 * Builds the text for connection errors and states; a waiting or failed state embeds its error's
 * text.
 */
#include "links/StreamConnection.hpp"

#include <cstring>

#include <fmt/core.h>

namespace tarnwick {

std::string ConnectionError::description() const {
    switch (domain) {
        case Domain::posix: return fmt::format("POSIX error {} ({})", code, std::strerror(code));
        case Domain::dns: return fmt::format("DNS error {}", code);
        case Domain::tls: return fmt::format("TLS error {}", code);
    }
    // Reached only if domain holds a value outside the enumeration.
    return "error";
}

std::string ConnectionState::description() const {
    switch (kind) {
        case Case::setup: return "setup";
        // The error is optional, so a state built without one reads "waiting()" instead of
        // dereferencing nothing.
        case Case::waiting: return "waiting(" + (error ? error->description() : std::string()) + ")";
        case Case::preparing: return "preparing";
        case Case::ready: return "ready";
        case Case::failed: return "failed(" + (error ? error->description() : std::string()) + ")";
        case Case::cancelled: return "cancelled";
    }
    return "unknown";
}

}  // namespace tarnwick
