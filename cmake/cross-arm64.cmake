# SPDX-License-Identifier: MIT
# 64-bit ARM (arm64): long double is IEEE quad.
set(cross_triple aarch64-linux-gnu)
set(cross_qemu aarch64)
set(cross_processor aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
