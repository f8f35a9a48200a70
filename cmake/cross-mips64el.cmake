# SPDX-License-Identifier: MIT
# 64-bit MIPS, little-endian (mips64el): long double is IEEE quad, and there is no SIGSTKFLT.
set(cross_triple mips64el-linux-gnuabi64)
set(cross_qemu mips64el)
set(cross_processor mips64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
