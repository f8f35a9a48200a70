# SPDX-License-Identifier: MIT
# 64-bit POWER, little-endian (ppc64el): long double is IBM's double-double.
set(cross_triple powerpc64le-linux-gnu)
set(cross_qemu ppc64le)
set(cross_processor ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
