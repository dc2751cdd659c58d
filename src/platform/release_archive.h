// A downloaded release of the program, from the archive on disk to a bundle that
// can be installed: the archive's detached Ed25519 signature is checked against the
// deployment's public key, the archive is unpacked into a folder of its own with
// every entry screened (no names or links that reach outside the folder, no hard
// links or devices, bounded size), and the bundle inside it is found and its
// manifest read.
//
// Every function here is blocking file work with no shared state: call it from
// any one thread at a time per destination, away from the main loop for real
// archives. Nothing is kept between calls; the caller owns the unpacked folder and
// removes it when done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace viri {

// True only when `signatureBytes` is a valid Ed25519 signature of the archive's
// exact bytes by the key in `publicKeyBase64` (base64 of the raw 32-byte key).
// The signature is the raw 64 bytes when it is exactly 64 bytes long, and base64
// text of them otherwise (white space anywhere is ignored). A malformed key or
// signature, or an archive that cannot be read, gives false.
bool verifyReleaseSignature(const std::filesystem::path& archive, const std::string& signatureBytes,
                            const std::string& publicKeyBase64);

// Bounds against an archive that expands without end. The defaults fit a release
// bundle many times over.
struct UnpackLimits {
  std::uint64_t maxEntries = 100000;
  std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;  // 2 GiB of file contents.
};

struct UnpackResult {
  bool ok = false;
  std::string error;  // Why it failed, for the log; empty when ok.
};

// Unpacks a .tar.gz, .zip or any other archive format the archive library reads
// into `destination`, which must be an empty folder or not exist yet (it is then
// made, readable by the user only; its parent must exist). Regular files keep
// only whether they are executable (0755 or 0644), folders become 0755, and
// symbolic links are kept when what they name stays inside the destination.
// Anything else fails the whole unpacking: an absolute name or one with "..", a
// hard link, a device, FIFO or socket, a link that leads outside, a name seen
// twice, a damaged or truncated archive, or more than the limits allow. On failure
// everything written is removed again, and the destination too when this call made
// it.
UnpackResult unpackReleaseArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                  const UnpackLimits& limits = {});

// The bundle in an unpacked release: the first entry at the top level, in byte
// order of names, that is a real folder (not a link to one) named "<something>.app"
// with that exact lower-case ending.
std::optional<std::filesystem::path> findTopLevelBundle(const std::filesystem::path& unpacked);

struct BundleManifest {
  std::string identifier;
  std::string version;  // Empty when the manifest has no version text.
};

// The bundle's manifest.json: a JSON object with a non-empty "identifier" text and
// an optional "version" text. No value when the file is missing, a symbolic link,
// larger than 64 KiB, not JSON or not shaped so. Never throws.
std::optional<BundleManifest> readBundleManifest(const std::filesystem::path& bundle);

}  // namespace viri
