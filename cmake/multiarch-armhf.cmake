# SPDX-License-Identifier: MIT
# cutcube for 32-bit ARM with hardware floating point (armhf, as Raspberry Pi OS's 32-bit build) against
# multiarch libraries.
set(cross_multiarch ON)
include(${CMAKE_CURRENT_LIST_DIR}/cross-armhf.cmake)
