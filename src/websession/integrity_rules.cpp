/*
 * Decides which hosts and addresses the selected assistant's session may reach, from the catalog
 * alone. foreignDomains builds the list of the other services' cookie domains, and hostMatches
 * compares a host with each entry by a suffix that must begin at a dot. isNavigationAllowed and
 * isRequestAllowed rebuild that list on every call and refuse any host under it. Main-frame
 * navigations are also held to the locked agent for "ravo" and kept off some GROK_HOST paths for
 * "grokbot".
 */
#include "websession/integrity_rules.h"

#include "core/text_util.h"

#include <algorithm>
#include <cctype>

namespace viri {

namespace {

// The path segment right after "/ravo/", if there is one.
std::optional<std::string_view> agentSegment(std::string_view path) {
  constexpr std::string_view PREFIX = "/ravo/";
  // For example, "/ravo/abc/chat" yields "abc", while "/ravo/" and "/ravo//x" yield nothing
  // because the segment is empty.
  if (!path.starts_with(PREFIX)) return std::nullopt;
  path.remove_prefix(PREFIX.size());
  auto segment = path.substr(0, path.find('/'));
  if (segment.empty()) return std::nullopt;
  return segment;
}

bool matchesAny(std::string_view host, const std::vector<std::string>& domains) {
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& d) { return hostMatches(host, d); });
}

}  // namespace

std::vector<std::string> foreignDomains(std::string_view assistantId) {
  const AssistantDefinition* self = findAssistant(assistantId);
  if (!self) return {};
  std::vector<std::string> out;
  for (const auto& other : REAL_ASSISTANTS()) {
    // A domain also in the assistant's own list is never foreign, and one listed by several other
    // services appears once, in catalog order.
    if (other.id == self->id) continue;
    for (const auto& d : other.cookieDomains) {
      const bool own =
          std::find(self->cookieDomains.begin(), self->cookieDomains.end(), d) != self->cookieDomains.end();
      if (!own && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    }
  }
  return out;
}

bool hostMatches(std::string_view host, std::string_view domain) {
  std::string h = asciiLower(host);
  const auto first = h.find_first_not_of('.');
  if (first == std::string::npos) return false;
  // Strips leading and trailing dots, so "Chat.Example.COM." becomes "chat.example.com"; a host
  // made only of dots matches nothing.
  h = h.substr(first, h.find_last_not_of('.') - first + 1);
  if (domain.empty()) return false;
  // The suffix must start after a dot: with domain "example.com", "a.example.com" matches but
  // "badexample.com" does not. The domain is compared as given, without lower-casing.
  return h == domain || (h.size() > domain.size() && h.ends_with(domain) && h[h.size() - domain.size() - 1] == '.');
}

bool isNavigationAllowed(std::string_view address, bool isMainFrame, const AssistantDefinition& current,
                         const std::optional<Url>& lockedAgent) {
  if (!isMainFrame) return true;
  // The main frame shows the service's web pages; another scheme (a file, data or
  // blob document, an outside program's link) has no place there. about:blank is
  // where a fresh view or pop-up starts.
  if (address == "about:blank") return true;
  const auto parsed = Url::parse(address);
  if (!parsed || !parsed->isWeb() || parsed->host.empty()) return false;
  const Url& url = *parsed;
  const std::string& host = url.host;
  if (matchesAny(host, foreignDomains(current.id))) return false;
  if (current.id == "ravo") {
    auto wanted = agentSegment(url.path);
    auto locked = lockedAgent ? agentSegment(lockedAgent->path) : std::nullopt;
    // Refused only when both the address and the locked start page name an agent and the two
    // differ.
    if (wanted && locked && *wanted != *locked) return false;
  }
  if (current.id == "grokbot" && hostMatches(host, GROK_HOST)) {
    const std::string path = asciiLower(url.path);
    const std::string query = asciiLower(url.query);
    return !(path.starts_with("/virirodad") || path.starts_with("/agents") ||
             query.find("virirodad=") != std::string::npos);
  }
  return true;
}

bool isRequestAllowed(std::string_view address, const AssistantDefinition& current) {
  const auto scheme = Url::schemeOf(address);
  if (scheme != "http" && scheme != "https") return true;
  const auto url = Url::parse(address);
  if (!url || url->host.empty()) return false;
  return !matchesAny(url->host, foreignDomains(current.id));
}

PopupAddress popupAddressOf(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed || parsed->host.empty()) return {"", std::string(url)};
  return {parsed->host, parsed->scheme + "://" + parsed->host};
}

}  // namespace viri
