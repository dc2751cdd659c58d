#!/usr/bin/env bash
# Runs a command with its own X display, session bus and sound server, and a
# throw-away home. VIRI_SCREEN sets the screen's size (1280x800 unless set).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d /tmp/viri-home-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 ${VIRI_SCREEN:-1280x800}x24" dbus-run-session -- "$here/with-sound.sh" "$@"
