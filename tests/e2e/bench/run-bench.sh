#!/usr/bin/env bash
# The end-to-end bench: runs a test script against the real, unchanged program in a
# private mount and network namespace. Inside it the catalog's service hosts resolve
# to loopback, where the test serves fixture pages over HTTPS signed by a test
# certificate authority made for this run and added to the system CA bundle; a
# temporary folder stands in for the program's development directory; the test has
# its own X display and session bus. No packet leaves the namespace.
#   run-bench.sh <program> <compiled development directory> <test script> [args...]
set -euo pipefail
program=$1 dev_dir=$2 script=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${VIRI_IN_BENCH:-}" ]; then
  mkdir -p "$dev_dir"
  userns=""
  [ "$(id -u)" -eq 0 ] || userns="-r"
  exec env VIRI_IN_BENCH=1 unshare $userns -m -n --propagation private -- "$0" "$program" "$dev_dir" "$script" "$@"
fi

work=$(mktemp -d /tmp/viri-bench-XXXXXX)
cleanup() {
  umount "$dev_dir" /etc/hosts /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Network: loopback, plus a veth pair whose only job is to give name lookups a
# configured non-loopback address.
ip link set lo up
ip link add viri0 type veth peer name viri1
ip addr add 192.0.2.1/24 dev viri0
ip link set viri0 up
ip link set viri1 up

hosts=(chatgpt.com www.chatgpt.com openai.com auth.openai.com grok.com www.grok.com x.com manus.im www.manus.im
       meta.ai www.meta.ai meta.com facebook.com www.facebook.com claude.ai releases.virirodad.test)
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; echo "::1 $h"; done
} > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# A certificate authority for this run only, and one certificate for every host.
san=$(printf 'DNS:%s,' "${hosts[@]}")
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Virirodad Bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=chatgpt.com" -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=%sIP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san" > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/ca-bundle.crt"
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

mkdir -p "$work/dev"
mount --bind "$work/dev" "$dev_dir"

export VIRI_PROGRAM="$program" VIRI_DEV_DIR="$dev_dir" VIRI_BENCH_CERT="$work/server.pem" \
       VIRI_BENCH_KEY="$work/server.key" VIRI_BENCH_CA="$work/ca.pem" \
       VIRI_FIXTURES="$(cd "$here/../../fixtures/sites" && pwd)" PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}"
"$here/../../run-with-display.sh" python3 "$script" "$@"
