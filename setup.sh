#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One command from a fresh Debian 12 machine to a running viewer or a passing
# test suite: installs what is missing (as root, or with sudo), configures,
# builds, then runs. Commands, one a line (./setup.sh --help prints them):
#   ./setup.sh run          build both programs into build/release and start cutcube
#   ./setup.sh test         build everything into build/default and build/web, run every test
#   ./setup.sh bench        build as test does and run the benchmarks (bench/run)
#   ./setup.sh package      build the Debian package, build/release/cutcube_VERSION_ARCH.deb
#   ./setup.sh web          build the browser page, build/web/cutcube.html (no browser installed)
#   ./setup.sh cross [TARGET...]      cross-build the driver and unit tests, run them under qemu-user, compare
#   ./setup.sh multiarch [TARGET...]  build cutcube for arm64/armhf on multiarch libraries, check its terminal
#   ./setup.sh --help       this list (also -h)
# cross compares the headless driver with the native one on
# CUTCUBE_CROSS_SEEDS seeded scripts (2000) and CUTCUBE_CROSS_STORMS storms
# (60), leaving out the unit tests that match CUTCUBE_CROSS_EXCLUDE; multiarch
# adds the architectures to dpkg and runs the target's cutcube in a terminal
# beside the native one. Each preset has a build folder of its own, so that
# no command changes what another one built.
set -euo pipefail
cd "$(dirname "$0")"

# What the viewer needs to build; the tests and the benchmarks need the rest
# (libdecor's plugin and mesa for the title bar and GL of bench/wayland's
# floor program, an SDL window on Wayland).
run_packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev libx11-dev libwayland-dev libxkbcommon-dev
              wayland-protocols libwayland-bin libncurses-dev)
package_packages=(dpkg-dev file)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps openbox tmux man-db groff-base
               desktop-file-utils appstream weston sway libdecor-0-plugin-1-cairo libgl1-mesa-dri valgrind clang
               libclang-rt-14-dev clang-format lintian libgif-dev "${package_packages[@]}")

# What builds the browser page and the node driver; the browsers and npm only
# the browser tests need (chromium and firefox-esr). node comes with the
# machine or from Debian, whichever is there first.
web_packages=(emscripten binaryen cmake make)
browser_packages=(chromium firefox-esr)
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || browser_packages+=(npm)

# Debian's cross compilers and qemu-user for the cross-* presets; GoogleTest
# is built for each target from libgtest-dev's sources.
cross_targets=(arm64 armhf armel i386 ppc64el s390x mips64el)
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-i686-linux-gnu
                g++-powerpc64le-linux-gnu g++-s390x-linux-gnu g++-mips64el-linux-gnuabi64 qemu-user libgtest-dev)

# What cutcube links against, for each multiarch target.
multiarch_targets=(arm64 armhf)
# wayland-protocols and wayland-scanner (libwayland-bin) are the build
# machine's, from run_packages.
multiarch_packages=(libsdl2-dev libx11-dev libwayland-dev libxkbcommon-dev libncurses-dev libpng-dev)
declare -A multiarch_compiler=([arm64]=g++-aarch64-linux-gnu [armhf]=g++-arm-linux-gnueabihf)
declare -A multiarch_qemu=([arm64]=aarch64 [armhf]=arm)

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The tests and the benchmarks run against the web preset's build too, the
# browser's with the pinned test tooling.
prepare_tests() {
    install_packages "${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}" "${browser_packages[@]}"
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --silent)
}

# Builds the web preset beside the default one, which takes the other cores
# meanwhile: Emscripten's links run one after another. Its output goes to
# build/web.log, shown if it fails.
build_both() {
    mkdir -p build
    cmake --workflow --preset web >build/web.log 2>&1 &
    local web=$!
    if ! { cmake --preset default && cmake --build --preset default; }; then
        wait $web
        exit 1
    fi
    wait $web || { cat build/web.log; echo "the web preset's build failed; its output is above" >&2; exit 1; }
}

# The head's list of commands.
commands() { sed -n 's/^#   \(\.\/setup\.sh\)/\1/p' setup.sh; }

case "${1:-}" in
    run)
        install_packages "${run_packages[@]}"
        cmake --preset release >/dev/null
        cmake --build --preset release
        exec build/release/cutcube
        ;;
    test)
        prepare_tests
        build_both
        ctest --preset default
        ;;
    bench)
        prepare_tests
        build_both
        exec bench/run
        ;;
    web)
        install_packages "${web_packages[@]}"
        cmake --workflow --preset web
        echo "The page: build/web/cutcube.html (open it, or put it on any web server)"
        ;;
    package)
        install_packages "${run_packages[@]}" "${package_packages[@]}"
        cmake --preset release >/dev/null
        cmake --build --preset release
        (cd build/release && cpack -G DEB)
        ;;
    cross)
        shift
        [ $# -eq 0 ] && set -- "${cross_targets[@]}"
        install_packages "${run_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}"
        cmake --preset default >/dev/null
        cmake --build --preset default --target crosscheck >/dev/null
        failed=0
        for target in "$@"; do
            log=build/cross-$target.log
            if ! { cmake --preset "cross-$target" && cmake --build --preset "cross-$target" &&
                   ctest --preset "cross-$target" -j"$(nproc)" ${CUTCUBE_CROSS_EXCLUDE:+-E "$CUTCUBE_CROSS_EXCLUDE"}
                 } >"$log" 2>&1; then
                echo "$target: the build or its unit tests failed; see $log"
                failed=1
                continue
            fi
            build/default/tests/crosscheck "$target" "${CUTCUBE_CROSS_SEEDS:-2000}" "${CUTCUBE_CROSS_STORMS:-60}" \
                "$(nproc)" "build/cross-$target/tests/cutcube-headless" || failed=1
        done
        exit $failed
        ;;
    multiarch)
        shift
        [ $# -eq 0 ] && set -- "${multiarch_targets[@]}"
        packages=(tmux qemu-user)
        for target in "$@"; do
            [ -n "${multiarch_qemu[$target]:-}" ] || { echo "multiarch: no target $target (arm64, armhf)" >&2; exit 2; }
            dpkg --print-foreign-architectures | grep -qx "$target" || "${as_root[@]}" dpkg --add-architecture "$target"
            packages+=("${multiarch_compiler[$target]}" "${multiarch_packages[@]/%/:$target}")
        done
        install_packages "${run_packages[@]}" "${packages[@]}"
        cmake --preset release >/dev/null
        cmake --build --preset release >/dev/null
        failed=0
        for target in "$@"; do
            log=build/multiarch-$target.log
            if ! { cmake --preset "multiarch-$target" && cmake --build --preset "multiarch-$target"; } >"$log" 2>&1; then
                echo "$target: the build failed; see $log"
                failed=1
                continue
            fi
            tests/multiarch-terminal-check "$target" "/usr/bin/qemu-${multiarch_qemu[$target]}" \
                "build/multiarch-$target/cutcube" build/release/cutcube || failed=1
        done
        exit $failed
        ;;
    -h | --help)
        commands
        ;;
    *)
        commands >&2
        exit 2
        ;;
esac
