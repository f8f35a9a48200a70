# SPDX-License-Identifier: MIT
# cutcube for 64-bit ARM (arm64, as Raspberry Pi OS's 64-bit build) against multiarch libraries.
set(cross_multiarch ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross-arm64.cmake)
