#!/usr/bin/env bash
# Signs a release archive for the program's self-update, or makes the key to sign
# with. The program accepts an archive only with a valid Ed25519 signature of its
# exact bytes by the key its deployment settings name.
#
#   sign-release.sh <private-key.pem> <archive>   writes <archive>.sig: the raw
#                                                 64-byte signature as one line of
#                                                 base64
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

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
# Ed25519 signs the message itself rather than a digest of it, hence -rawin.
openssl pkeyutl -sign -rawin -inkey "$key" -in "$archive" -out "$raw"
size=$(wc -c < "$raw")
if [ "$size" -ne 64 ]; then
  echo "the signature has $size bytes instead of 64; is $key an Ed25519 key?" >&2
  exit 1
fi
# Written beside the archive and renamed, so that a half-written signature is never
# published.
{ base64 -w0 < "$raw"; echo; } > "$archive.sig.tmp"
mv -f "$archive.sig.tmp" "$archive.sig"
