#!/usr/bin/env bash
# The flushes of one bundle swap, in the order they happen: runs the program's own
# swap script on a bundle of the given size under strace and prints every fsync,
# fdatasync, syncfs and rename with how long it took, then the whole swap's time.
# The order to see: syncfs of the new copy, then the exchange (renameat2 with
# RENAME_EXCHANGE), then fsync of the folder holding the bundle; the old copy is
# removed only after the new program has said it runs.
#   benchmarks/swap_flush.sh [<program>] [<files in the bundle>]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/virirodad}")
files=${2:-2000}
command -v strace >/dev/null || { echo "swap_flush.sh needs strace (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/viri-swap-flush-XXXXXX)
trap 'rm -rf -- "$work"' EXIT
target="$work/apps/Virirodad.app"
update="$work/qen-update-bench"
fresh="$update/new/Virirodad.app"

# Two bundles of the given number of small files; the programs in them are the
# real one for the exchange and, otherwise, a stand-in that says it runs.
for bundle in "$target" "$fresh"; do
  mkdir -p "$bundle/bin" "$bundle/share"
  for i in $(seq 1 "$files"); do printf 'file %s of %s\n' "$i" "$bundle" > "$bundle/share/f$i"; done
  printf '#!/bin/sh\nif [ "$1" = --exchange-folders ]; then exec %s "$@"; fi\n[ -n "$VIRI_UPDATE_STARTED" ] && : > "$VIRI_UPDATE_STARTED"\n' \
    "'$program'" > "$bundle/bin/virirodad"
  chmod 0755 "$bundle/bin/virirodad"
done
echo old > "$target/version"
echo new > "$fresh/version"

# The script exactly as the program writes it.
sed -n '/SWAP_SCRIPT = R"SH(/,/^)SH";/p' src/update/updates.cpp | sed '1s/.*R"SH(//;$d' > "$update/swap.sh"
[ -s "$update/swap.sh" ] || { echo "the swap script was not found in src/update/updates.cpp" >&2; exit 1; }

start=$(date +%s.%N)
# One trace file per process (-ff), so no call is split across lines; the
# timestamps put them back in order.
strace -ff -tt -T -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2 -o "$work/trace" \
  sh "$update/swap.sh" 999999 "$target" "$fresh" "$update" "$work/note"
end=$(date +%s.%N)

echo "swap of a bundle of $files files: $(cut -c1-3 < "$target/version") at the installed path," \
  "$(awk "BEGIN { printf \"%.3f\", $end - $start }") s in all"
# One line per call, in order: when, what it did and how long it took (strace's
# <seconds>).
cat "$work"/trace.* | grep -E 'syncfs|fsync|fdatasync|rename' | sort | sed -E 's#'"$work"'#…#g' | nl -w2 -s'. '
