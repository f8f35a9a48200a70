// SPDX-License-Identifier: MIT
// cutcube in a browser page: the viewer on the page's canvas and keys.
#include "platform/backend.h"
#include "platform/web/web.h"
#include "viewer/viewer.h"

std::span<const backend* const> availablebackends() {
    static const backend* const list[] = {&webbackend};
    return list;
}

int main() { viewer(); }
