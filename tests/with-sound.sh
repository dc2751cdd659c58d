#!/usr/bin/env bash
# Runs a command with a sound server of its own: PulseAudio with one null sink,
# "viri_sink", whose monitor is the default source. What the command plays can be
# recorded from viri_sink.monitor, and sound played into viri_sink is what a program
# capturing the default source hears. The server listens where clients look for it,
# $XDG_RUNTIME_DIR/pulse/native (the web engine's sandbox lets its web processes
# reach only that place); without XDG_RUNTIME_DIR, PULSE_SERVER points at it.
set -euo pipefail
dir=$(mktemp -d /tmp/viri-sound-XXXXXX)
cleanup() {
  [ -n "${pulse:-}" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/runtime" "$dir/home" && chmod 700 "$dir/runtime"
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  socket="$XDG_RUNTIME_DIR/pulse/native"
else
  socket="$dir/native"
  export PULSE_SERVER="unix:$socket"
fi
HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=file:"$dir/pulse.log" \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  -L "module-null-sink sink_name=viri_sink rate=48000" &
pulse=$!
for _ in $(seq 1 100); do
  pactl -s "unix:$socket" info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl -s "unix:$socket" info >/dev/null 2>&1; then
  echo "with-sound: the sound server did not start" >&2
  cat "$dir/pulse.log" >&2 || true
  exit 1
fi
pactl -s "unix:$socket" set-default-sink viri_sink
pactl -s "unix:$socket" set-default-source viri_sink.monitor
"$@"
