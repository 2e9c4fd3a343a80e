// The sign-in handed to a GIO mount operation: GIO holds the password while
// the mount runs, and the operation's end leaves zeros where it was.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "drive/GioMountOperation.hpp"

namespace tarnwick {
namespace {

TEST(GioMountOperation, TheOperationsEndWipesItsCopyOfThePassword) {
    const std::string typed = "correct horse battery";
    GMountOperation* operation = g_mount_operation_new();
    answerSignIn(operation, "anna", SecretBytes(ByteView(reinterpret_cast<const uint8_t*>(typed.data()), typed.size())));
    EXPECT_STREQ(g_mount_operation_get_username(operation), "anna");
    const char* held = g_mount_operation_get_password(operation);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(std::string(held), typed) << "GIO answers the mount from its own copy";
    EXPECT_EQ(g_mount_operation_get_password_save(operation), G_PASSWORD_SAVE_NEVER);

    g_object_ref(operation);  // this test's own reference keeps the memory to look at
    endMountOperation(operation);
    for (std::size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(held[i], '\0') << "byte " << i << " outlived the mount";
    g_object_unref(operation);
}

}  // namespace
}  // namespace tarnwick
