# SPDX-License-Identifier: MIT
# cutcube for 64-bit ARM (arm64, as Raspberry Pi OS's 64-bit build) against multiarch libraries.
set(cross_triple aarch64-linux-gnu)
set(cross_qemu aarch64)
set(cross_processor aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
