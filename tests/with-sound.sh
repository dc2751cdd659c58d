#!/usr/bin/env bash
# Runs a command with a sound server of its own: PulseAudio with one null sink,
# "viri_sink", whose monitor is the default source. What the command plays can be
# recorded from viri_sink.monitor, and sound played into viri_sink is what a program
# capturing the default source hears. PULSE_SERVER points at it.
set -euo pipefail
dir=$(mktemp -d /tmp/viri-sound-XXXXXX)
cleanup() {
  [ -n "${pulse:-}" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/runtime" "$dir/home" && chmod 700 "$dir/runtime"
HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=file:"$dir/pulse.log" \
  -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  -L "module-null-sink sink_name=viri_sink rate=48000" &
pulse=$!
export PULSE_SERVER="unix:$dir/native"
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "with-sound: the sound server did not start" >&2
  cat "$dir/pulse.log" >&2 || true
  exit 1
fi
pactl set-default-sink viri_sink
pactl set-default-source viri_sink.monitor
"$@"
