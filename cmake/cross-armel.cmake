# SPDX-License-Identifier: MIT
# 32-bit ARM with software floating point (armel): long double is double.
set(cross_triple arm-linux-gnueabi)
set(cross_qemu arm)
set(cross_processor armv5tel)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
