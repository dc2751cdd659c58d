#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer (clang, with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checks): RUNS executions per target (10
# million unless set). New inputs collect in build-fuzz/corpus/<target>; an input
# that breaks something is written as build-fuzz/crash-* and belongs, once mended,
# in tests/fuzz/corpus/<target>, which every test run replays.
#   scripts/fuzz.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
runs=${RUNS:-10000000}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config l10n requests page_results release_feed text)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIRI_FUZZ=ON >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]/#/viri_fuzz_}"
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/fuzz-$t.log"
  start=$(date +%s)
  if (cd build-fuzz && "./tests/viri_fuzz_$t" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "corpus/$t" "../tests/fuzz/corpus/$t" >"fuzz-$t.log" 2>&1); then
    outcome="no crash, no leak, no time-out"
  else
    outcome="FAILED (see $log)"
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz $t: ${execs:-?} executions in $(($(date +%s) - start)) s, $(find "build-fuzz/corpus/$t" -type f | wc -l) inputs kept: $outcome"
done
exit $status
