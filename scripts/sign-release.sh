#!/usr/bin/env bash
# Signs a release archive for the program's self-update, or makes the key to sign
# with. The program installs a release only when a signature by the key its
# deployment settings name vouches for it.
#
#   sign-release.sh <private-key.pem> <archive>   writes two files beside it:
#     <archive>.release  the release statement: one line of JSON naming the bundle
#                        inside (identifier and version, read from its manifest),
#                        the archive's length and SHA-256, then the base64 Ed25519
#                        signature of that line's exact bytes on a second line.
#                        The program checks it before it downloads the archive, so
#                        an older release can never pass as a newer one.
#     <archive>.sig      the raw 64-byte signature of the archive itself as one
#                        line of base64, for programs from before statements.
#   sign-release.sh --new-key <private-key.pem>   makes a new key, readable by its
#                                                 owner only, and prints the public
#                                                 key as the deployment setting
#                                                 wants it (base64 of its 32 bytes)
#
# The private key is kept outside the repository, on the machine that makes
# releases; only the printed public key goes into the deployment settings.
set -euo pipefail

usage() {
  echo "usage: $0 <private-key.pem> <archive>" >&2
  echo "       $0 --new-key <private-key.pem>" >&2
  exit 2
}

[ "$#" -eq 2 ] || usage

if [ "$1" = "--new-key" ]; then
  key="$2"
  # A release key is never replaced by accident: archives signed with it would
  # no longer install.
  if [ -e "$key" ] || [ -L "$key" ]; then
    echo "$key already exists; not replacing it" >&2
    exit 1
  fi
  # The key is private from its first byte, not only after a chmod.
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$key")
  chmod 600 "$key"
  # The DER form of an Ed25519 public key ends with the raw 32-byte key.
  openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
  exit 0
fi

key="$1"
archive="$2"
[ -f "$key" ] || { echo "no private key at $key" >&2; exit 1; }
[ -f "$archive" ] || { echo "no archive at $archive" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Signs a file's exact bytes; the raw 64-byte signature goes to $2.
sign() {
  # Ed25519 signs the message itself rather than a digest of it, hence -rawin.
  openssl pkeyutl -sign -rawin -inkey "$key" -in "$1" -out "$2"
  local size
  size=$(wc -c < "$2")
  if [ "$size" -ne 64 ]; then
    echo "the signature has $size bytes instead of 64; is $key an Ed25519 key?" >&2
    exit 1
  fi
}

# The statement line, without a line end: the bundle at the archive's top level
# (the first by name, as the program picks it) and the archive's bytes.
python3 - "$archive" > "$work/statement" <<'PY'
import hashlib
import json
import sys
import tarfile

path = sys.argv[1]
manifests = {}
with tarfile.open(path, "r:gz") as tar:
    for member in tar.getmembers():
        parts = [p for p in member.name.split("/") if p not in ("", ".")]
        if member.isfile() and len(parts) == 2 and parts[0].endswith(".app") and parts[1] == "manifest.json":
            manifests[parts[0]] = json.load(tar.extractfile(member))
if not manifests:
    sys.exit("no bundle with a manifest at the top level of " + path)
manifest = manifests[sorted(manifests)[0]]
digest = hashlib.sha256()
length = 0
with open(path, "rb") as f:
    for block in iter(lambda: f.read(1 << 20), b""):
        digest.update(block)
        length += len(block)
statement = {"identifier": manifest["identifier"], "version": manifest["version"], "length": length,
             "sha256": digest.hexdigest()}
sys.stdout.write(json.dumps(statement, separators=(",", ":")))
PY
sign "$work/statement" "$work/statement.raw"
sign "$archive" "$work/archive.raw"

# Written beside the archive and renamed, so that a half-written file is never
# published.
{ cat "$work/statement"; echo; base64 -w0 < "$work/statement.raw"; echo; } > "$archive.release.tmp"
{ base64 -w0 < "$work/archive.raw"; echo; } > "$archive.sig.tmp"
mv -f "$archive.release.tmp" "$archive.release"
mv -f "$archive.sig.tmp" "$archive.sig"
