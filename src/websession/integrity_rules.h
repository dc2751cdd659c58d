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
// page. In the main frame only web addresses and about:blank may load, and a web
// address whose host cannot be read is refused.
bool isNavigationAllowed(std::string_view address, bool isMainFrame, const AssistantDefinition& current,
                         const std::optional<Url>& lockedAgent);

// Whether a navigation may send its request at all, judged before it is sent. The
// engine does not tell a sub-frame's navigation from the main frame's at that
// stage, so this refuses only what no frame may load: another service's host, and
// a web address whose host cannot be read.
bool isRequestAllowed(std::string_view address, const AssistantDefinition& current);

// What a sign-in pop-up shows of its page's address: the host, lower case and in
// its ASCII form (empty for a page without one), and the address line, the scheme
// and host of a web page or the whole text of any other.
struct PopupAddress {
  std::string host;
  std::string address;
};
PopupAddress popupAddressOf(std::string_view url);

}  // namespace viri
