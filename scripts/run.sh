#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# The development directory holds the live configuration copy and the request files.
dev_dir=$(sed -n 's/^VIRI_DEV_DIR:PATH=//p' build/CMakeCache.txt)
mkdir -p "$dev_dir"
exec ./build/src/virirodad
