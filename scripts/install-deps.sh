#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need. Safe to run again:
# only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev libicu-dev libayatana-appindicator3-dev
  libspeechd-dev libespeak-ng-dev speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  libpocketsphinx-dev pocketsphinx-en-us libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  pulseaudio pulseaudio-utils flite festival festvox-us-slt-hts festvox-kallpc16k sox
  libx11-dev libxext-dev libxss-dev python3-dbusmock libarchive-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils dbus dbus-x11 at-spi2-core libatk-bridge2.0-0 gir1.2-atspi-2.0 openbox xcompmgr
  xserver-xephyr x11-xserver-utils xdotool wmctrl adwaita-icon-theme
  openssl ca-certificates iproute2 util-linux python3 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 libglib2.0-bin
  fonts-dejavu-core fonts-noto-color-emoji
  bubblewrap xdg-dbus-proxy
  gir1.2-atspi-2.0
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
