#!/usr/bin/env bash
# The bash completion of tarvikset-cli: words offered after what is typed so far.
# usage: completion_test.sh <completion file>; exit 77 (skipped) without bash-completion.
set -u
main=/usr/share/bash-completion/bash_completion
[ -r "$main" ] || { echo "bash-completion not installed"; exit 77; }
# shellcheck disable=SC1090
source "$main"
# shellcheck disable=SC1090
source "$1"
# Only the real completion machinery may change its options.
compopt() { :; }

failed=0
# expect "typed line" "offered words, sorted, space separated"
expect() {
    local line=$1 want=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarvikset_cli tarvikset-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' offered '$got', expected '$want'"
        failed=1
    fi
}

expect "tarvikset-cli " "card cards cert container demo eet help journal restore update"
expect "tarvikset-cli -appdir=/tmp/x c" "card cards cert container"
expect "tarvikset-cli --v" "--version"
expect "tarvikset-cli --a" "--appdir="
expect "tarvikset-cli -a" "-appdir="
expect "tarvikset-cli card " "check set show"
expect "tarvikset-cli eet " "check-answer codes test"
expect "tarvikset-cli card show --" "--help --json --show-secrets"
expect "tarvikset-cli card check --" "--ca --help --json --online --strict"
expect "tarvikset-cli card set t1.d" "t1.dic= t1.dic_pover="
expect "tarvikset-cli card set --" "--from-json --help --replace-backup --strict --with-secrets --yes"
expect "tarvikset-cli eet test " "--help --json 1 2"
expect "tarvikset-cli update list --" "--help --json"
expect "tarvikset-cli update import pkg.uef --" "--code --code-env --help"
expect "tarvikset-cli restore --code" "--code --code-env"
expect "tarvikset-cli help up" "update"
expect "tarvikset-cli help d" "demo"
expect "tarvikset-cli demo --" "--help"
expect "tarvikset-cli help card " "check set show"
expect "tarvikset-cli cards " "--help --json"
expect "tarvikset-cli journal --" "--csv --expiring --help --json --serial"
expect "tarvikset-cli journal --json --s" "--serial"
expect "tarvikset-cli journal --expiring " ""
expect "tarvikset-cli help j" "journal"
exit $failed
