#!/usr/bin/env bash
# Runs every ```sh block of README.md and docs/*.md as a user would type it: the blocks of one
# file in order, in one shell with "set -e", in a fresh home folder that is also the current
# folder, with the built programs first in PATH. A block opened with "```sh background" is a
# service (one command): it is started in the background and must print "naslouchá na" before
# the next block runs; it is stopped when its file is done. Lines that call ./build.sh are skipped:
# this test runs inside that build.
# usage: run_examples.sh <source dir> <bin dir>
set -uo pipefail
src=$(readlink -f "$1")
bin=$(readlink -f "$2")

# A network of its own, so the examples' fixed port cannot meet another test's service.
# Without user namespaces (some containers) the examples share the machine's network.
ip=$(PATH=$PATH:/usr/sbin:/sbin command -v ip)
if [ -z "${TARVIK_DOCS_NETNS:-}" ] && [ -n "$ip" ] && unshare -rn true 2>/dev/null; then
    exec env TARVIK_DOCS_NETNS=1 unshare -rn bash -c '"$0" link set lo up && exec bash "$@"' \
        "$ip" "$0" "$@"
fi

# The shell script of one Markdown file.
script_of() {
    awk '
        BEGIN { print "set -euo pipefail"; print "cd \"$HOME\"" }
        /^```sh( background)?[[:space:]]*$/ && !inside {
            inside = 1; background = ($0 ~ /background/); n++; held = ""
            print "echo \"--- block " n "\" >&2"
            next
        }
        /^```/ && inside {
            inside = 0
            if (background) {
                out = "\"$HOME/.service-" n ".log\""
                print held " > " out " 2>&1 &"
                print "wait_for_service $! " out
            }
            next
        }
        inside && /^\.\/build\.sh/ { next }
        inside && background { if (held != "") print held; held = $0; next }
        inside { print }
    ' "$1"
}

failed=0
for doc in "$src/README.md" "$src"/docs/*.md; do
    grep -qE '^```sh' "$doc" || continue
    home=$(mktemp -d)
    mkdir -p "$home/tmp"
    script=$(script_of "$doc")
    echo "=== ${doc#"$src"/}"
    # Each background service is stopped when the file is done.
    HOME=$home XDG_DATA_HOME=$home/.local/share TMPDIR=$home/tmp PATH="$bin:$PATH" LANG=${LANG:-C.UTF-8} bash -c '
        services=()
        stop_services() { for p in "${services[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
        trap stop_services EXIT
        wait_for_service() {
            services+=("$1")
            for _ in $(seq 1200); do
                grep -q "naslouchá na" "$2" 2>/dev/null && return 0
                kill -0 "$1" 2>/dev/null || { cat "$2" >&2; return 1; }
                sleep 0.1
            done
            cat "$2" >&2
            return 1
        }
        '"$script" || {
        echo "FAILED: ${doc#"$src"/}"
        echo "$script"
        failed=1
    }
    rm -rf "$home"
done
exit $failed
