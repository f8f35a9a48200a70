# SPDX-License-Identifier: MIT
# IBM Z (s390x): long double is IEEE quad, and the bytes big-endian.
set(cross_triple s390x-linux-gnu)
set(cross_qemu s390x)
set(cross_processor s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
