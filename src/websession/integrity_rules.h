// The rules that keep the web session on one service and one agent: which domains
// belong to the other services, how a host is matched against a domain, and which
// navigations are allowed. Pure functions of the catalog and the configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.h"
#include "websession/assistant_catalog.h"

namespace viri {

// The cookie domains of every other catalog entry, minus the assistant's own; empty
// for an id the catalog does not know.
std::vector<std::string> foreignDomains(std::string_view assistantId);

// True when the host, lower-cased and without leading or trailing dots, is the
// domain or a subdomain of it.
bool hostMatches(std::string_view host, std::string_view domain);

// Whether a navigation to `address`, as the web engine delivers it, may proceed
// while `current` is the selected assistant and `lockedAgent` its locked start
// page. A main-frame http or https address whose host cannot be read is refused.
bool isNavigationAllowed(std::string_view address, bool isMainFrame, const AssistantDefinition& current,
                         const std::optional<Url>& lockedAgent);

}  // namespace viri
