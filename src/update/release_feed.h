// The release feed: the request for the current stable release of this platform,
// the reading of its answer, the comparison of version strings, and the signed
// release statement that binds a release's version to its archive. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/http_client.h"
#include "core/json_util.h"

namespace viri {

// Where the feed lives and how releases are signed: deployment settings, read from
// a file in the program's resources.
struct DeploymentSettings {
  // Scheme and host (and port) of the feed's REST endpoint; empty means no feed.
  std::string releaseFeed;
  // The feed's publishable key.
  std::string releaseFeedKey = "zw_equsdoundpo_l5mgDxy6GlmVh1EvpkGOqa_pQOv8Ds4";
  // Base64 of the raw Ed25519 public key releases are signed with; empty means no
  // release can be installed.
  std::string releasePublicKey;
};

// Reads the settings file's text; members that are absent or not strings keep
// their defaults, and a text that is not a JSON object gives the defaults.
DeploymentSettings parseDeploymentSettings(std::string_view text);

inline constexpr std::string_view RELEASE_FEED_QUERY =
    "/rest/v1/releases?select=version,download_url,release_notes&platform=eq.linux&channel=eq.stable"
    "&is_current=eq.true&paused=eq.false&limit=1";

// The feed request's address; no value when the endpoint does not form one or is
// not https (the request carries the feed's key, and its answer says what to
// install).
std::optional<std::string> releaseFeedURL(const DeploymentSettings& settings);
HttpHeaders releaseFeedHeaders(const DeploymentSettings& settings);

// Whether version a is newer than b: dot-separated numbers compared in order, a
// missing or unreadable number counting as 0.
bool isVersion(std::string_view a, std::string_view newerThan);

struct ReleaseRow {
  std::string version;
  std::string downloadURL;
  std::string notes;
};

enum class FeedOutcome {
  failed,     // No answer, an error status, or a body that is not a feed's answer.
  noRelease,  // The feed answered with no current release.
  release,    // The feed named a release; see the row.
};

struct FeedAnswer {
  FeedOutcome outcome = FeedOutcome::failed;
  std::optional<ReleaseRow> row;  // Set exactly when the outcome is release.
};

// Reads a feed answer. Only a 2xx answer whose body is a JSON array counts as an
// answer; an empty array says there is no release, and a first row that names a
// version and an https download address is the release. A row shaped otherwise
// (a missing or non-text member, an address that is not https) means the feed is
// broken, which is a failed check rather than "nothing new".
FeedAnswer readReleaseFeed(const HttpResponse& response);

// The address of a file published beside the release archive: the suffix goes at
// the end of the address's path, before any query or fragment, so that
// "https://h/r.tar.gz?t=1" gives "https://h/r.tar.gz.sig?t=1".
std::string releaseFileURL(std::string_view archiveURL, std::string_view suffix);

// Suffixes of the files published beside a release archive: the signed release
// statement, and the older detached signature of the archive's bytes.
inline constexpr std::string_view RELEASE_STATEMENT_SUFFIX = ".release";
inline constexpr std::string_view RELEASE_SIGNATURE_SUFFIX = ".sig";

// A release statement: which release an archive is, and exactly which bytes it
// is. The file holds the statement as one line of JSON, then the base64 Ed25519
// signature of that line's bytes (without its line end) on the next line:
//   {"identifier":"app.x","version":"2.0","length":123,"sha256":"<64 hex digits>"}
//   <base64 signature>
struct ReleaseStatement {
  std::string identifier;
  std::string version;
  std::uint64_t length = 0;
  std::string sha256;  // 64 lower-case hex digits.
};

struct SignedStatement {
  std::string signedText;  // The statement line exactly as signed.
  std::string signature;   // As written on the second line; decoded by the checker.
  ReleaseStatement statement;
};

inline constexpr std::size_t MAX_STATEMENT_BYTES = 4096;

// Reads a statement file's text; no value when it is not shaped as above (a
// length of 0 or above maxLength, a digest that is not 64 hex digits, extra lines).
// The signature is not checked here.
std::optional<SignedStatement> readReleaseStatement(std::string_view text, std::uint64_t maxLength);

// What a release must be to replace the running program: this program (the same
// identifier), the version the feed offered, and newer than the running one. Used
// on the signed statement before the archive is downloaded and on the unpacked
// bundle's manifest after.
struct ExpectedRelease {
  std::string identifier;
  std::string offeredVersion;
  std::string runningVersion;
};
bool isExpectedRelease(std::string_view identifier, std::string_view version, const ExpectedRelease& expected);

}  // namespace viri
