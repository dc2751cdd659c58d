// The four assistant web applications the program can drive, with the page to
// open, the cookies that prove a login and the site data that belong to each.
// Immutable for the life of the process; readers get copies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/local_config.h"
#include "config/service_addresses.h"
#include "core/url.h"

namespace viri {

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
