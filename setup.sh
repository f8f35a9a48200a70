#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One command from a fresh Debian 12 machine to a running viewer or a passing
# test suite: installs what is missing, configures, builds, then runs.
#   ./setup.sh run      build and start cutcube
#   ./setup.sh test     build and run every test
#   ./setup.sh bench    build and run the benchmarks (bench/run)
#   ./setup.sh package  build the Debian package, build/default/cutcube_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")"

# What the viewer needs to build; the tests and the benchmarks need the rest.
run_packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev libx11-dev libncurses-dev)
package_packages=(dpkg-dev file)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps openbox tmux man-db groff-base
               desktop-file-utils valgrind clang libclang-rt-14-dev clang-format lintian "${package_packages[@]}")

install() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

case "${1:-}" in
    run)
        install "${run_packages[@]}"
        cmake --preset default -DCUTCUBE_TESTS=OFF -DCUTCUBE_BENCH=OFF >/dev/null
        cmake --build --preset default -j"$(nproc)" --target cutcube
        exec build/default/cutcube
        ;;
    test)
        install "${run_packages[@]}" "${test_packages[@]}"
        cmake --workflow --preset default
        ;;
    bench)
        install "${run_packages[@]}" "${test_packages[@]}"
        cmake --preset default >/dev/null
        cmake --build --preset default -j"$(nproc)"
        exec bench/run
        ;;
    package)
        install "${run_packages[@]}" "${package_packages[@]}"
        cmake --preset default -DCUTCUBE_TESTS=OFF -DCUTCUBE_BENCH=OFF >/dev/null
        cmake --build --preset default -j"$(nproc)"
        (cd build/default && cpack -G DEB)
        ;;
    *)
        echo "usage: ./setup.sh run|test|bench|package" >&2
        exit 2
        ;;
esac
