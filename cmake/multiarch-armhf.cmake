# SPDX-License-Identifier: MIT
# cutcube for 32-bit ARM with hardware floating point (armhf, as Raspberry Pi OS's 32-bit build) against
# multiarch libraries.
set(cross_triple arm-linux-gnueabihf)
set(cross_qemu arm)
set(cross_processor armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
