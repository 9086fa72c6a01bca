#!/usr/bin/env bash
# Whole-process timings of the container codec and the EET test against Debian's own tools on
# the same data, in alternating order; prints medians and the ratios the project aims at.
# The check of a signed EET answer of 1 MB against xmlsec1's verification of it.
# Imports of many small files: 10,000 against 1,000 entries on a tmpfs (/dev/shm), where only
# the work per entry counts, and 2,000 entries against cp -a and sync -f of the same files on
# the disk of the temporary folder, where the flushes count.
# The window's start-up on Xvfb in the Czech locale, from the start of the process to its first
# picture on the screen, against a Qt Widgets program that shows one label; the same with a box
# data file of 37 MB on the card, against the demo card's own.
#   bench/compare.sh [BIN_DIR] [ROUNDS]
# BIN_DIR: a built bin folder with tarvikset-cli, eet-simulator, TarvikSet and
# bench_window_label (default build/bin); nothing is built here. Needs base64 (coreutils),
# xmlsec1, openssl, /usr/bin/time (package time), Xvfb and the locale cs_CZ.UTF-8.
set -euo pipefail

BIN=$(readlink -f "${1:-build/bin}")
ROUNDS=${2:-7}
CLI="$BIN/tarvikset-cli"
SIM="$BIN/eet-simulator"
for tool in "$CLI" "$SIM" "$BIN/TarvikSet" "$BIN/bench_window_label" /usr/bin/time base64 \
    xmlsec1 openssl Xvfb; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tarvik-compare-XXXXXX)
shm=$(mktemp -d /dev/shm/tarvik-compare-XXXXXX)
sim_pid=
xvfb_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work" "$shm"
}
trap cleanup EXIT

# --- data: 20 MB in 4 files, its Base64 form, the update package --------------------------
app="$work/app"
mkdir -p "$app/czech" "$work/src" "$work/out"
for i in 1 2 3 4; do head -c $((5 * 1024 * 1024)) /dev/urandom >"$work/src/part$i.bin"; done
cat "$work"/src/part*.bin >"$work/payload.bin"
base64 "$work/payload.bin" >"$work/payload.b64"
"$CLI" -appdir="$app" container pack "$work/src" "$work/pkg.uef" --update >/dev/null
pkg_kb=$(( $(stat -c %s "$work/pkg.uef") / 1024 ))

# --- many small files: packages of 1,000, 2,000 and 10,000 entries of 100 bytes -----------
for n in 1000 2000 10000; do
    mkdir -p "$work/small$n"
    for i in $(seq -w 1 "$n"); do head -c 100 /dev/urandom >"$work/small$n/f$i.bin"; done
    "$CLI" -appdir="$app" container pack "$work/small$n" "$work/small$n.uef" --update >/dev/null
done
mkdir -p "$shm/app1000/czech" "$shm/app10000/czech" "$work/app2000/czech" "$work/cp2000"

# --- EET: a card with a fresh certificate against the local service -----------------------
pw=$(openssl rand -hex 12)
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/C=CZ/CN=CZ00000019" \
    -keyout "$work/tp.key" -out "$work/tp.crt" 2>/dev/null
TARVIK_BENCH_PW=$pw openssl pkcs12 -export -in "$work/tp.crt" -inkey "$work/tp.key" \
    -passout env:TARVIK_BENCH_PW -out "$work/tp.p12"
"$SIM" --port 0 --cert-dir "$work/sim" >"$work/sim.out" 2>&1 &
sim_pid=$!
url=
for _ in $(seq 1 600); do
    url=$(grep -o 'https://127.0.0.1:[0-9]*/[^ ]*' "$work/sim.out" || true)
    [ -n "$url" ] && break
    sleep 0.05
done
[ -n "$url" ] || { echo "the local EET service did not start" >&2; exit 1; }
printf '[EET]\r\nTrustedCAFile=%s\r\n' "$work/sim/ca.pem" >"$app/TarvikSet.ini"
TARVIK_BENCH_PW=$pw "$CLI" -appdir="$app" card set cash_snr=1234567 "server=$url" timeout=5 \
    t1.dic=CZ00000019 t1.place=1 "t1.cert=$work/tp.p12" t1.password_env=TARVIK_BENCH_PW >/dev/null
"$CLI" -appdir="$app" eet test 1 >/dev/null || { echo "eet test 1 failed" >&2; exit 1; }

# A Trzba request in its SOAP envelope with a WS-Security signature template.
s=http://schemas.xmlsoap.org/soap/envelope/
wsse=http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd
wsu=http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd
exc=http://www.w3.org/2001/10/xml-exc-c14n#
cat >"$work/trzba.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<soap:Envelope xmlns:soap="$s"><SOAP-ENV:Header xmlns:SOAP-ENV="$s"><wsse:Security xmlns:wsse="$wsse" xmlns:wsu="$wsu" soap:mustUnderstand="1"><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm="$exc"/><ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI="#id-1"><ds:Transforms><ds:Transform Algorithm="$exc"/></ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue></ds:DigestValue></ds:Reference></ds:SignedInfo><ds:SignatureValue></ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature></wsse:Security></SOAP-ENV:Header><soap:Body xmlns:wsu="$wsu" wsu:Id="id-1"><Trzba xmlns="http://fs.mfcr.cz/eet/schema/v3"><Hlavicka overeni="true" dat_odesl="2026-03-15T14:30:05+01:00" prvni_zaslani="true" uuid_zpravy="1a2b3c4d-0000-4abc-8def-00aa11bb22cc"/><Data dic_popl="CZ00000019" id_provoz="1" id_pokl="Test" porad_cis="0-0" dat_trzby="2026-03-15T14:30:05+01:00" celk_trzba="1.00" rezim="0"/><KontrolniKody><pkp cipher="RSA2048" digest="SHA256" encoding="base64">AAAA</pkp><bkp digest="SHA1" encoding="base16">00000000-00000000-00000000-00000000-00000000</bkp></KontrolniKody></Trzba></soap:Body></soap:Envelope>
EOF

# A confirmation of the EET service of 1 MB (warnings make up the size), signed by xmlsec1 as
# the service signs: exclusive c14n, RSA-SHA256, the Body referenced by its wsu:Id.
warn='<eet:Varovani kod_varov="1">Příliš žluťoučký kůň úpěl ďábelské ódy</eet:Varovani>'
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<soapenv:Envelope xmlns:soapenv="%s" xmlns:eet="http://fs.mfcr.cz/eet/schema/v3" xmlns:wsu="%s"><soapenv:Header><wsse:Security xmlns:wsse="%s"><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm="%s"/><ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI="#Body-1"><ds:Transforms><ds:Transform Algorithm="%s"/></ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature></wsse:Security></soapenv:Header><soapenv:Body wsu:Id="Body-1"><eet:Odpoved><eet:Hlavicka/><eet:Potvrzeni fik="99bffa84-ace3-4964-9508-46bcf8ef2320-fa"/>' \
        "$s" "$wsu" "$wsse" "$exc" "$exc"
    # Not yes | head: under pipefail the SIGPIPE that ends yes would end the script silently.
    awk -v w="$warn" 'BEGIN { for (i = 0; i < 11000; i++) printf "%s", w }'
    printf '</eet:Odpoved></soapenv:Body></soapenv:Envelope>\n'
} >"$work/answer.tmpl"
xmlsec1 --sign --pkcs12 "$work/tp.p12" --pwd "$pw" --id-attr:Id "$s:Body" \
    --output "$work/answer.xml" "$work/answer.tmpl"
"$CLI" -appdir="$app" eet check-answer "$work/answer.xml" >/dev/null ||
    { echo "eet check-answer refused the signed answer" >&2; exit 1; }
answer_kb=$(( $(stat -c %s "$work/answer.xml") / 1024 ))

# --- the window: an X server of its own, the demo card, the same with a big box data file ---
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.out" &
xvfb_pid=$!
for _ in $(seq 1 600); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
mkdir -m 700 "$work/runtime"
# The program ends at its first picture (TARVIK_QUIT_AFTER_FIRST_PAINT), as the label does.
xenv="env DISPLAY=:$(cat "$work/display") LANG=cs_CZ.UTF-8 LC_ALL=cs_CZ.UTF-8"
xenv+=" XDG_RUNTIME_DIR=$work/runtime TARVIK_QUIT_AFTER_FIRST_PAINT=1"
"$CLI" demo "$work/card" >/dev/null
"$CLI" demo "$work/cardbig" >/dev/null
mkdir "$work/boxdata"
ln "$work"/src/part*.bin "$work/cardbig/czech/p_cust.ini" "$work/boxdata/"
"$CLI" -appdir="$app" container pack "$work/boxdata" "$work/cardbig/eetdata.raw" >/dev/null
boxdata_mb=$(( $(stat -c %s "$work/cardbig/eetdata.raw") / 1024 / 1024 ))

# --- the pairs: name, our command, the reference command ----------------------------------
names=(unpack pack list eet answer many small window boxdata)
ours=(
    "$CLI -appdir=$app container unpack $work/pkg.uef $work/out --update"
    "$CLI -appdir=$app container pack $work/src $work/pkg2.uef --update"
    "$CLI -appdir=$app update list $work/pkg.uef"
    "$CLI -appdir=$app eet test 1"
    "$CLI -appdir=$app eet check-answer $work/answer.xml"
    "$CLI -appdir=$shm/app10000 update import $work/small10000.uef"
    "$CLI -appdir=$work/app2000 update import $work/small2000.uef"
    "$xenv $BIN/TarvikSet -appdir=$work/card"
    "$xenv $BIN/TarvikSet -appdir=$work/cardbig"
)
refs=(
    "base64 -d $work/payload.b64 >$work/payload.out"
    "base64 $work/payload.bin >$work/payload.b64out"
    "base64 -d -i $work/pkg.uef >$work/pkg.decoded"
    "xmlsec1 --sign --pkcs12 $work/tp.p12 --pwd $pw --id-attr:Id Body --output $work/trzba.signed $work/trzba.xml"
    "xmlsec1 --verify --pubkey-cert-pem $work/tp.crt --enabled-key-data rsa,key-name --id-attr:Id $s:Body $work/answer.xml"
    "$CLI -appdir=$shm/app1000 update import $work/small1000.uef"
    "sh -c 'cp -a $work/small2000/. $work/cp2000/ && sync -f $work/cp2000'"
    "$xenv $BIN/bench_window_label"
    "$xenv $BIN/TarvikSet -appdir=$work/card"
)

# One run of a command line: wall milliseconds and peak RSS (KB) appended to a file. The
# shell execs the command, so the figures are the command's own.
run() {
    local file=$1 cmd=$2 t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" sh -c "exec $cmd" >/dev/null 2>&1 </dev/null || true
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000000)) $(tail -n1 "$work/rss")" >>"$file"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

for i in "${!names[@]}"; do
    run "$work/warm" "${ours[$i]}"
    run "$work/warm" "${refs[$i]}"
    for r in $(seq 1 "$ROUNDS"); do
        if [ $((r % 2)) -eq 1 ]; then
            run "$work/${names[$i]}.ours" "${ours[$i]}"
            run "$work/${names[$i]}.ref" "${refs[$i]}"
        else
            run "$work/${names[$i]}.ref" "${refs[$i]}"
            run "$work/${names[$i]}.ours" "${ours[$i]}"
        fi
    done
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(nproc) cores; $ROUNDS rounds, alternating; medians"
echo "package: $pkg_kb KB for 20 MB in 4 files; binaries: $BIN"
printf '%-30s %10s %10s %8s %s\n' work ours_ms ref_ms ratio reference
label=("container unpack --update" "container pack --update" "update list" "eet test 1"
    "eet check-answer, $answer_kb KB" "import 10,000 entries, tmpfs" "import 2,000 entries, disk"
    "window shown, Czech, Xvfb" "window, $boxdata_mb MB box data file")
reflabel=("base64 -d" "base64" "base64 -d -i" "xmlsec1 --sign" "xmlsec1 --verify"
    "import 1,000 entries, tmpfs" "cp -a + sync -f" "one label, Qt Widgets" "window, demo card")
for i in "${!names[@]}"; do
    o=$(cut -d' ' -f1 "$work/${names[$i]}.ours" | median)
    f=$(cut -d' ' -f1 "$work/${names[$i]}.ref" | median)
    printf '%-30s %10s %10s %8s %s\n' "${label[$i]}" "$o" "$f" \
        "$(awk -v a="$o" -v b="$f" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')" "${reflabel[$i]}"
done
rss=$(cut -d' ' -f2 "$work/unpack.ours" | median)
printf '%-30s %10s KB %7s KB %6s %s\n' "peak RSS of the unpack" "$rss" "$pkg_kb" \
    "$(awk -v a="$rss" -v b="$pkg_kb" 'BEGIN {printf "%.2f", a / b}')" "package size"
