#pragma once
// The sign-in answer of a GIO mount operation, and its end. GIO keeps the
// password it is given as a string of its own inside the operation, and frees
// it unwiped; the end of every operation the drive makes wipes that copy in
// place first, so the typed password outlives the mount in no freed memory.

#include <optional>
#include <string>

#include "platform/SecretBytes.hpp"

typedef struct _GMountOperation GMountOperation;

namespace tarnwick {

// Answers the operation's password question with `account` and `password`;
// the operation holds its own copy of the password until it ends.
void answerSignIn(GMountOperation* operation, const std::string& account, const SecretBytes& password);

// Wipes the operation's copy of the password (the memory stays GIO's).
void wipeMountPassword(GMountOperation* operation);

// Wipes the password and drops the caller's reference.
void endMountOperation(GMountOperation* operation);

}  // namespace tarnwick
