// The viewer's displays, in the order they are tried.
#include "platform/backend.h"

std::span<const backend* const> availablebackends() { return {}; }
