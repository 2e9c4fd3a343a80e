#pragma once
// The privacy permissions by name: the one list lives with the protocol.

#include "protocol/TarnPermission.hpp"
