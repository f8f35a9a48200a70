# SPDX-License-Identifier: MIT
# 32-bit x86 (i386): long double is the x87 format, as on amd64.
set(cross_triple i686-linux-gnu)
set(cross_qemu i386)
set(cross_processor i686)
# GCC rounds a float or double result held on the x87 stack only when it
# stores it (C++ has no -fexcess-precision=standard in GCC 12), so which
# results round would rest on register allocation. With SSE2 every float and
# double operation rounds as written, as on amd64; long double stays x87.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
