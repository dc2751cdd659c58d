#!/usr/bin/env bash
# Runs an end-to-end test of the real program in a private mount namespace, where a
# temporary folder stands in for the program's development directory, with its own
# X display and session bus.
#   run-e2e.sh <program> <compiled development directory> <test script>
set -euo pipefail
program=$1 dev_dir=$2 script=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dev_dir"
if [ -z "${VIRI_IN_NAMESPACE:-}" ]; then
  userns=""
  [ "$(id -u)" -eq 0 ] || userns="-r"
  exec env VIRI_IN_NAMESPACE=1 unshare $userns -m --propagation private -- "$0" "$@"
fi
scratch=$(mktemp -d /tmp/viri-e2e-dev-XXXXXX)
trap 'umount "$dev_dir" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mount --bind "$scratch" "$dev_dir"
export VIRI_PROGRAM="$program" VIRI_DEV_DIR="$dev_dir"
"$here/../run-with-display.sh" python3 "$script"
