#pragma once
// The link kind of a session lives with the sender service's types; the links
// share the one definition.
#include "discovery/TransportKind.hpp"
