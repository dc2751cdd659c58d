#!/usr/bin/env bash
# Builds a release (no development directory) and packs it three ways in dist/:
#   Virirodad.app/                              the relocatable bundle
#   virirodad-<version>-linux-<arch>.tar.gz     the release archive of it (and, signed,
#                                               its .release statement and .sig)
#   virirodad_<version>_<arch>.deb              a Debian package (/usr/bin, /usr/share)
#   make-release.sh [--key <private-key.pem>] [--deployment <deployment.json>]
# With --key the archive is signed (scripts/sign-release.sh); keep the key outside
# the repository. The deployment settings name the release feed and the public key.
set -euo pipefail
cd "$(dirname "$0")/.."
key=""
deployment=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key=$2; shift 2 ;;
    --deployment) deployment=$2; shift 2 ;;
    *) echo "make-release.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# Warnings are errors in the everyday build; at -O3, GCC 12 warns falsely about
# std::string copies (-Wrestrict), so they stay warnings here.
cmake -S . -B build-release "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVIRI_RELEASE=ON -DVIRI_BUILD_TESTS=OFF \
  -DVIRI_WERROR=OFF >/dev/null
cmake --build build-release --parallel "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
identifier=$(sed -n 's/^VIRI_APP_ID:STRING=//p' build-release/CMakeCache.txt)
arch=$(dpkg --print-architecture)
mkdir -p dist
bundle_args=(--version "$version")
[ -z "$deployment" ] || bundle_args+=(--deployment "$deployment")
bundle=$(./scripts/make-bundle.sh build-release dist "${bundle_args[@]}")
archive="dist/virirodad-$version-linux-$arch.tar.gz"
tar -C dist -czf "$archive" --owner=0 --group=0 Virirodad.app
[ -z "$key" ] || ./scripts/sign-release.sh "$key" "$archive"

# The package installs the same files under /usr; it never replaces itself, the
# package manager does.
stage=$(mktemp -d)
chmod 0755 "$stage"
trap 'rm -rf -- "$stage"' EXIT
mkdir -p "$stage/usr" "$stage/DEBIAN"
cp -R -- "$bundle/bin" "$bundle/share" "$stage/usr/"
mkdir -p "$stage/debian"
printf 'Source: virirodad\n\nPackage: virirodad\nArchitecture: any\n' > "$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O usr/bin/virirodad 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf -- "$stage/debian"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: virirodad
Version: $version
Architecture: $arch
Maintainer: Virirodad <packages@virirodad.invalid>
Depends: $depends, speech-dispatcher, pocketsphinx-en-us, gstreamer1.0-pulseaudio, gstreamer1.0-plugins-good, bubblewrap, xdg-dbus-proxy
Section: utils
Priority: optional
Description: desktop mascot for the AI assistants you already use
 A small animated mascot floats above all windows and is a voice and text front
 end to the assistant web applications you are signed in to ($identifier).
CONTROL
dpkg-deb --root-owner-group --build "$stage" "dist/virirodad_${version}_${arch}.deb" >/dev/null
echo "$bundle"
echo "$archive"
echo "dist/virirodad_${version}_${arch}.deb"
