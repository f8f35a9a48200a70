# SPDX-License-Identifier: MIT
# 32-bit x86 (i386): long double is the x87 format, as on amd64; float and
# double are computed with SSE2 (CMakeLists.txt).
set(cross_triple i686-linux-gnu)
set(cross_qemu i386)
set(cross_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
