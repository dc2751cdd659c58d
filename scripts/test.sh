#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, WebKitGTK and
# end-to-end tests, then the unit tests and the fuzz targets' regression corpus
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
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
fuzz_targets=(viri_fuzz_config viri_fuzz_l10n viri_fuzz_requests viri_fuzz_page_results viri_fuzz_release_feed
              viri_fuzz_text)
cmake --build build-sanitize --parallel "$(nproc)" --target viri_unit_tests "${fuzz_targets[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -L 'unit|fuzz' --output-on-failure
