// The release feed: the request for the current stable release of this platform,
// the reading of its answer, and the comparison of version strings. Pure functions.
#pragma once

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

// The feed request's address; no value when the endpoint does not form one.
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

// The first row of a feed answer when it names a version and a valid absolute
// download address; no value for anything else.
std::optional<ReleaseRow> readReleaseFeed(const std::optional<std::string>& body);

}  // namespace viri
