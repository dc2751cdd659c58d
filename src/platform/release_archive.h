// A downloaded release of the program, from the archive on disk to a bundle that
// can be installed: the signed release statement, or the archive's older detached
// Ed25519 signature, is checked against the deployment's public key; the archive's
// length and SHA-256 are worked out in one streamed pass over the open file; the
// archive (a gzip-compressed tar, nothing else) is unpacked from that same open
// file into a folder of its own with every entry screened (no names that reach
// outside the folder, no links that leave their bundle, no hard links or devices,
// bounded size); and the bundle inside it is found and its manifest read.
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
#include <string_view>

namespace viri {

// True only when `signatureBytes` is a valid Ed25519 signature of the archive's
// exact bytes by the key in `publicKeyBase64` (base64 of the raw 32-byte key).
// The signature is the raw 64 bytes when it is exactly 64 bytes long, and base64
// text of them otherwise (white space anywhere is ignored). A malformed key or
// signature, or an archive that cannot be read, gives false.
bool verifyReleaseSignature(const std::filesystem::path& archive, const std::string& signatureBytes,
                            const std::string& publicKeyBase64);
// The same for an archive already open (read from its start, through a read-only
// mapping, so a large archive is never copied into memory).
bool verifyReleaseSignature(int archiveFd, const std::string& signatureBytes, const std::string& publicKeyBase64);

// True only when `signatureText` (raw or base64, as above) is a valid Ed25519
// signature of exactly `message` by the key.
bool verifySignedText(std::string_view message, const std::string& signatureText, const std::string& publicKeyBase64);

struct FileDigest {
  std::uint64_t length = 0;
  std::string sha256;  // 64 lower-case hex digits.
};

// Reads an open file from its start to its end in blocks and gives its length and
// SHA-256; no value when reading fails or the file is longer than maxBytes.
std::optional<FileDigest> digestOfFile(int fd, std::uint64_t maxBytes);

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

// Unpacks a gzip-compressed tar (any other format or compression is refused) into
// `destination`, which must be an empty folder or not exist yet (it is then made,
// readable by the user only; its parent must exist). Regular files keep only
// whether they are executable (0755 or 0644), folders become 0755, and symbolic
// links are kept when what they name stays inside the top-level folder that holds
// the link (the bundle), read as written and on disk. Anything else fails the
// whole unpacking: an absolute name or one with "..", a hard link, a device, FIFO
// or socket, a link at the top level or one that leaves its top-level folder, a
// name seen twice, a damaged or truncated archive, or more than the limits allow.
// On failure everything written is removed again, and the destination too when
// this call made it. The descriptor form reads from the file's current offset and
// leaves the descriptor open.
UnpackResult unpackReleaseArchive(int archiveFd, const std::filesystem::path& destination,
                                  const UnpackLimits& limits = {});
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
