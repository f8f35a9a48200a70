# SPDX-License-Identifier: MIT
# What every cross build shares, included by each cmake/cross-*.cmake after
# it names the target: Debian's cross compilers for `cross_triple`, and the
# target's programs run under Debian's qemu-user (`cross_qemu`; binfmt_misc is
# not relied on).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${cross_qemu})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
if(cross_multiarch)
  # The whole cutcube against Debian's multiarch packages of the target's
  # libraries (libsdl2-dev:ARCH and the others, which ./setup.sh multiarch
  # installs), linked dynamically as Debian links it; qemu-user finds the
  # target's loader and libraries where multiarch puts them. pkg-config reads
  # the target's .pc files, and never the host's.
  set(CMAKE_LIBRARY_ARCHITECTURE ${cross_triple})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${cross_triple}/pkgconfig:/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
else()
  # Nothing taken from multiarch: programs are linked statically against the
  # cross compilers' own libraries, where the archive's multiarch packages
  # can lag amd64's versions and qemu-user cannot run every dynamically
  # linked program.
  set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
