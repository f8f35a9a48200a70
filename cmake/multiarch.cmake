# SPDX-License-Identifier: MIT
# What the multiarch builds share, included by each cmake/multiarch-*.cmake
# after it names the target: the whole cutcube, window and terminal, built
# with Debian's cross compilers for `cross_triple` against Debian's multiarch
# packages of the target's libraries (libsdl2-dev:ARCH and the others, which
# ./setup.sh multiarch installs), and linked dynamically as Debian links it.
# Its programs run under Debian's qemu-user (`cross_qemu`), which finds the
# target's loader and libraries where multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${cross_qemu})
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the target's .pc files, and never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${cross_triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
