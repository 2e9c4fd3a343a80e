#include "drive/GioMountOperation.hpp"

#include <gio/gio.h>

#include <cstring>
#include <span>

namespace tarnwick {

void answerSignIn(GMountOperation* operation, const std::string& account, const SecretBytes& password) {
    g_mount_operation_set_username(operation, account.c_str());
    // GIO takes a string: a short-lived copy, wiped at once.
    std::string text(reinterpret_cast<const char*>(password.data()), password.size());
    g_mount_operation_set_password(operation, text.c_str());
    wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
}

void wipeMountPassword(GMountOperation* operation) {
    // The string is GIO's own heap copy (g_strdup), writable in place.
    if (const char* held = g_mount_operation_get_password(operation)) {
        auto* bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(held));
        wipeBytes(std::span<uint8_t>(bytes, std::strlen(held)));
    }
}

void endMountOperation(GMountOperation* operation) {
    if (!operation) return;
    wipeMountPassword(operation);
    g_object_unref(operation);
}

}  // namespace tarnwick
