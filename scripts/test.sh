#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, WebKitGTK and
# end-to-end tests, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir build --output-on-failure --timeout 900

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f build-sanitize/CMakeCache.txt ]; then
  cmake -S . -B build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DVIRI_WERROR=ON -DVIRI_SANITIZE=ON
fi
cmake --build build-sanitize --parallel "$(nproc)" --target viri_unit_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -L unit --output-on-failure
