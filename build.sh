#!/usr/bin/env bash
# Set-up, build, run and test TarvikSet on Debian 12.
#   ./build.sh          install missing packages, configure and build
#   ./build.sh run      ... then start TarvikSet on a copy of the demo card (build/demo-card)
#   ./build.sh test     ... then run the whole test suite
#   ./build.sh deb      ... then make the Debian package in the build folder and check it with
#                       lintian (any error fails)
#   ./build.sh sanitize the whole test suite built with ASan and UBSan (folder build-asan)
#   ./build.sh tsan     the tests that run threads (the EET exchange, the EET test, the window's
#                       busy wait, the log's flush) built with ThreadSanitizer (folder build-tsan)
#   ./build.sh fuzz [S] the libFuzzer harnesses (clang, folder build-fuzz): each over its corpus,
#                       then S seconds of new inputs (default 60; 0: the corpus only), two
#                       harnesses at a time; TARVIK_FUZZ_SEED=N repeats the same inputs;
#                       an input slower than TARVIK_FUZZ_TIMEOUT seconds (default 2) fails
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
    xvfb xauth locales libc-l10n time
    file desktop-file-utils appstream bash-completion iproute2
    # a real FAT card for the tests, mounted through FUSE without kernel support
    dosfstools fusefat fuse3
)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
TSAN_PACKAGES=(libtsan2)
DEB_PACKAGES=(lintian)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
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

prepare() {
    install_packages
    ensure_czech_locale
}

build() {
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# The package just made: every library the programs open at run time and the Czech texts in
# Depends, none twice; then lintian, whose findings are shown and any error fails.
check_deb() {
    local deb
    deb=$(ls -t "$BUILD_DIR"/tarvikset_*.deb | head -n 1)
    local depends names
    depends=$(dpkg-deb -f "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed -e 's/^ *//' -e 's/[ (].*//' | sort)
    local twice
    twice=$(uniq -d <<<"$names")
    if [ -n "$twice" ]; then
        echo "Depends of $deb names twice: $twice" >&2
        return 1
    fi
    local p
    for p in libssl3 libcurl4 libxml2 libxmlsec1 libxmlsec1-openssl libc-l10n \
        qt6-translations-l10n; do
        grep -qx "$p" <<<"$names" || {
            echo "Depends of $deb lacks $p: $depends" >&2
            return 1
        }
    done
    local report
    report=$(lintian --display-info --fail-on error "$deb") || {
        echo "$report"
        echo "lintian: errors in $deb" >&2
        return 1
    }
    [ -z "$report" ] || echo "$report"
    echo "lintian: no errors in $deb ($(grep -c '^W: ' <<<"$report") warnings)"
}

# The sanitizers stop at the first finding; leaks are reported at every program's exit.
sanitizer_env() {
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

sanitize() {
    local dir=${TARVIK_SANITIZE_DIR:-build-asan}
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON \
            -DTARVIK_BUILD_BENCH=OFF >/dev/null
    fi
    sanitizer_env
    cmake --build "$dir" -j"$(nproc)"
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900
}

# The test programs with threads and, by ctest name, their tests that start or meet one.
TSAN_TARGETS=(test_app test_eetclient test_gui eet-simulator)
TSAN_TESTS='^(LogTest|SoapSender|SoapHelper|RestBase|HttpsPost|ClientTest|BusyWait|EetTestWiringTest|EetLocaleTest)\.'

# A race report fails the test at once; the exit code of a report is TSan's own (66). The
# suppressions are for third-party libraries only, each with its reason.
tsan() {
    local dir=${TARVIK_TSAN_DIR:-build-tsan}
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_TSAN=ON \
            -DTARVIK_BUILD_BENCH=OFF >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)" --target "${TSAN_TARGETS[@]}"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
    local found
    found=$(ctest --test-dir "$dir" -N -R "$TSAN_TESTS" | sed -n 's/^Total Tests: //p')
    if [ "${found:-0}" -eq 0 ]; then
        echo "tsan: no test matches $TSAN_TESTS" >&2
        return 1
    fi
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900 -R "$TSAN_TESTS"
}

# One harness: its committed corpus first, then new inputs for the given seconds. New finds go
# to the build folder, so the committed corpus stays small; a crash leaves its input there too,
# and so does an input that runs longer than TARVIK_FUZZ_TIMEOUT seconds (default 2): a slow
# input is a finding.
fuzz_one() {
    local dir=$1 name=$2 seconds=$3
    local work="$dir/corpus/$name"
    mkdir -p "$work" "$dir/crashes"
    local limit=-max_total_time="$seconds"
    [ "$seconds" -gt 0 ] || limit=-runs=0
    nice -n 10 "$dir/bin/fuzz_$name" -dict="fuzz/dict/$name.dict" "$limit" \
        -seed="${TARVIK_FUZZ_SEED:-0}" -timeout="${TARVIK_FUZZ_TIMEOUT:-2}" -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$dir/crashes/$name-" "$work" "fuzz/corpus/$name" \
        >"$dir/$name.log" 2>&1
}

fuzz() {
    local dir=${TARVIK_FUZZ_DIR:-build-fuzz} seconds=${1:-60}
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_FUZZ=ON \
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)"
    sanitizer_env
    local names=() failed=0 passed=0
    for f in fuzz/*_fuzz.cpp; do names+=("$(basename "$f" _fuzz.cpp)"); done
    local i
    for ((i = 0; i < ${#names[@]}; i += 2)); do
        local pids=() group=("${names[@]:i:2}") n
        for n in "${group[@]}"; do
            fuzz_one "$dir" "$n" "$seconds" &
            pids+=($!)
        done
        local k
        for k in "${!pids[@]}"; do
            n=${group[$k]}
            if wait "${pids[$k]}"; then
                passed=$((passed + 1))
                echo "fuzz $n: $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' \
                    "$dir/$n.log" | tr '\n' ' ')"
            else
                failed=$((failed + 1))
                echo "fuzz $n: FAILED" >&2
                tail -n 60 "$dir/$n.log" >&2
            fi
        done
    done
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

case "${1:-}" in
    run)
        prepare
        build
        demo="$BUILD_DIR/demo-card"
        [ -d "$demo/czech" ] || "$BUILD_DIR/bin/tarvikset-cli" demo "$demo" >/dev/null
        if [ -x "$BUILD_DIR/bin/TarvikSet" ]; then
            if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
                exec xvfb-run -a "$BUILD_DIR/bin/TarvikSet" -appdir="$demo"
            fi
            exec "$BUILD_DIR/bin/TarvikSet" -appdir="$demo"
        fi
        exec "$BUILD_DIR/bin/tarvikset-cli" -appdir="$demo" card show
        ;;
    test)
        prepare
        build
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
        ;;
    deb)
        install_packages "${DEB_PACKAGES[@]}"
        ensure_czech_locale
        build
        (cd "$BUILD_DIR" && cpack -G DEB)
        check_deb
        ;;
    sanitize)
        prepare
        sanitize
        ;;
    tsan)
        install_packages "${TSAN_PACKAGES[@]}"
        ensure_czech_locale
        tsan
        ;;
    fuzz)
        install_packages "${FUZZ_PACKAGES[@]}"
        fuzz "${2:-60}"
        ;;
    ""|build)
        prepare
        build
        ;;
    *)
        echo "usage: $0 [build|run|test|deb|sanitize|tsan|fuzz [SECONDS]]" >&2
        exit 2
        ;;
esac
