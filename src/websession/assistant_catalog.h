// The four assistant web applications the program can drive, with the page to
// open, the cookies that prove a login and the site data that belong to each.
// Immutable for the life of the process; readers get copies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/local_config.h"
#include "core/url.h"

namespace viri {

inline constexpr std::string_view CHATGPT_HOST = "chatgpt.com";
inline constexpr std::string_view CHATGPT_ROOT_URL = "https://chatgpt.com/";
inline constexpr std::string_view DEFAULT_DOT_AGENT_URL =
    "https://chatgpt.com/ravo/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08";
inline constexpr std::string_view GROK_HOST = "grok.com";
inline constexpr std::string_view GROK_ROOT_URL = "https://grok.com/";
inline constexpr std::string_view MUSE_HOST = "manus.im";
inline constexpr std::string_view MUSE_ROOT_URL = "https://manus.im/";
inline constexpr std::string_view MUSE_LEGACY_COM_HOST = "manus.com";
inline constexpr std::string_view CLAUDE_ROOT_URL = "https://claude.ai/";

struct AssistantDefinition {
  std::string id;
  std::string name;
  std::string serviceName;
  std::string description;
  std::string defaultURL;
  std::vector<std::string> cookieDomains;
  std::vector<std::string> authCookieNames;
  std::string icon;
  bool comingSoon = false;
};

// Built on first use; process entry touches it so that it exists before the store.
const std::vector<AssistantDefinition>& REAL_ASSISTANTS();

// The entry with this id; nullptr when the catalog has none.
const AssistantDefinition* findAssistant(std::string_view id);
// The entry whose id matches, else the first entry.
AssistantDefinition currentAssistantFor(const LocalVirirodadConfig& config);
// The page the web session opens: the customURLs entry of the current assistant's
// id, else that assistant's default.
std::string startAddressFor(const LocalVirirodadConfig& config);
// The page navigation is held to: the customURLs entry of the selected id (even an
// unknown one), else the current assistant's default; no value when it does not parse.
std::optional<Url> lockedAgentURLFor(const LocalVirirodadConfig& config);

}  // namespace viri
