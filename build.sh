#!/usr/bin/env bash
# Set-up, build, run and test TarvikSet on Debian 12.
#   ./build.sh          install missing packages, configure and build
#   ./build.sh run      ... then start TarvikSet on the demo card
#   ./build.sh test     ... then run the whole test suite
#   ./build.sh deb      ... then make the Debian package in the build folder
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

BUILD_DIR=${TARVIK_BUILD_DIR:-build}
PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-translations-l10n
    libssl-dev libssl3 openssl
    libxml2-dev libxml2-utils libxmlsec1-dev libxmlsec1-openssl xmlsec1
    libcurl4-openssl-dev libpcre2-dev zlib1g-dev nlohmann-json3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xvfb xauth locales time
    file desktop-file-utils appstream bash-completion iproute2
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The tests also run in the Czech locale of a Czech desktop.
ensure_czech_locale() {
    locale -a 2>/dev/null | grep -qix 'cs_CZ\.utf-\?8' && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8 >/dev/null 2>&1 ||
        echo "warning: the locale cs_CZ.UTF-8 cannot be generated; its tests will fail" >&2
}

build() {
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}

install_packages
ensure_czech_locale
build

case "${1:-}" in
    run)
        demo="$BUILD_DIR/demo-card"
        if [ -x "$BUILD_DIR/bin/TarvikSet" ]; then
            if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
                exec xvfb-run -a "$BUILD_DIR/bin/TarvikSet" -appdir="$demo"
            fi
            exec "$BUILD_DIR/bin/TarvikSet" -appdir="$demo"
        fi
        exec "$BUILD_DIR/bin/tarvikset-cli" -appdir="$demo" card show
        ;;
    test)
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
        ;;
    deb)
        (cd "$BUILD_DIR" && cpack -G DEB)
        ;;
    ""|build) ;;
    *)
        echo "usage: $0 [build|run|test|deb]" >&2
        exit 2
        ;;
esac
