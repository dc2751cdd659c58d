#!/usr/bin/env bash
# Builds and runs the benchmarks; prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
./build/benchmarks/viri_save_kill_bench 1000
./benchmarks/swap_flush.sh build/src/virirodad 2000
./build/benchmarks/viri_mascot_frame_bench --benchmark_min_time=2 2>/dev/null | grep drawnMascotFrame
./tests/run-with-display.sh ./build/benchmarks/viri_answer_reader_bench 1000 2>/dev/null | grep 'answer reader'
dev_dir=$(sed -n 's/^VIRI_DEV_DIR:PATH=//p' build/CMakeCache.txt)
./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/presentation_latency.py" 2>&1 |
  grep 'presentation after completion'
speech=$(mktemp -d /tmp/viri-speech-XXXXXX)
./benchmarks/speech/make_speech.sh benchmarks/speech/prompts.txt "$speech"
./build/benchmarks/viri_ptt_recognition_bench benchmarks/speech/prompts.txt "$speech" | grep -E '^(all|festival|flite)'
rm -rf "$speech"
./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/ptt_latency.py" 2>&1 |
  grep 'release to prompt'
./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/idle_cpu.py" 2>&1 |
  grep -E "^(whole program over|threads' run time)"
VIRI_PLAIN_HOST="$PWD/build/benchmarks/viri_plain_host" \
  ./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/prompt_cpu.py" 2>&1 |
  grep 'processor seconds per prompt'
VIRI_PLAIN_HOST="$PWD/build/benchmarks/viri_plain_host" \
  ./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/soak.py" 2>&1 | grep '^soak'
# GNOME Web for the side-by-side figures; only the benchmarks need it.
if ! dpkg-query -W -f='${Status}' epiphany-browser 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends epiphany-browser
fi
VIRI_PLAIN_HOST="$PWD/build/benchmarks/viri_plain_host" \
  ./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/side_by_side.py" 2>&1 |
  sed -n '/^side by side/,/GNOME Web:/p'
VIRI_PLAIN_HOST="$PWD/build/benchmarks/viri_plain_host" \
  ./tests/e2e/bench/run-bench.sh "$PWD/build/src/virirodad" "$dev_dir" "$PWD/benchmarks/startup.py" 2>&1 |
  sed -n '/^start-up over/,/GNOME Web:/p'
