#!/usr/bin/env bash
# Speaks every prompt with natural-sounding voices that Debian ships (flite's rms,
# slt and awb, festival's HTS slt) into 16 kHz mono 16-bit raw files:
#   make_speech.sh <prompts.txt> <out-dir>
# Output: <out-dir>/<voice>-<NN>.raw, one per prompt and voice.
set -euo pipefail
prompts=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  id=$(printf '%02d' "$n")
  for voice in rms slt awb; do
    [ -f "$out/flite_$voice-$id.raw" ] && continue
    flite -voice "$voice" -t "$line" -o "$tmp/s.wav"
    sox "$tmp/s.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$out/flite_$voice-$id.raw"
  done
  if [ ! -f "$out/festival_slt-$id.raw" ]; then
    printf '%s\n' "$line" > "$tmp/s.txt"
    text2wave -eval '(voice_cmu_us_slt_arctic_hts)' "$tmp/s.txt" -o "$tmp/s.wav"
    sox "$tmp/s.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$out/festival_slt-$id.raw"
  fi
done < "$prompts"
