#!/usr/bin/env bash
# Makes the relocatable bundle from a build: <out>/Virirodad.app with
#   bin/virirodad, share/virirodad/ (translation tables, deployment settings),
#   share/applications/ and share/icons/ (desktop entry and icon), manifest.json
# The program's libraries come from the system (see README); page scripts are
# compiled into the program.
#   make-bundle.sh <build folder> <out folder> [--version V] [--deployment FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out=$2
shift 2
version=""
deployment=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --deployment) deployment=$2; shift 2 ;;
    *) echo "make-bundle.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "make-bundle.sh: $build is not a build folder" >&2; exit 2; }
identifier=$(sed -n 's/^VIRI_APP_ID:STRING=//p' "$cache")
[ -n "$version" ] || version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")

bundle="$out/Virirodad.app"
rm -rf -- "$bundle"
mkdir -p -- "$bundle/bin" "$bundle/share/virirodad" "$bundle/share/applications" \
  "$bundle/share/icons/hicolor/scalable/apps"
install -m 0755 -- "$build/src/virirodad" "$bundle/bin/virirodad"
cp -R -- "$here/resources/i18n" "$bundle/share/virirodad/i18n"
if [ -n "$deployment" ]; then install -m 0644 -- "$deployment" "$bundle/share/virirodad/deployment.json"; fi
install -m 0644 -- "$here/resources/desktop/$identifier.desktop" "$bundle/share/applications/$identifier.desktop"
install -m 0644 -- "$here/resources/desktop/$identifier.svg" "$bundle/share/icons/hicolor/scalable/apps/$identifier.svg"
python3 - "$bundle/manifest.json" "$identifier" "$version" <<'PY'
import json, sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump({"identifier": sys.argv[2], "version": sys.argv[3]}, f, indent=2)
    f.write("\n")
PY
echo "$bundle"
