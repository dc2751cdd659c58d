// The session probe's judgement as a pure function: from what the page reported,
// its address and whether a login cookie was found, to the verdict on the login,
// the account it names, the agent's address and name to remember, and the line of
// connection status. The store applies the verdict; nothing here has effects.
#pragma once

#include <optional>
#include <string>

#include "config/l10n.h"
#include "core/json_util.h"

namespace viri {

// What the probe's page script reported. Missing or unreadable members read as
// empty; the host and path fall back to the view's own address.
struct ProbePage {
  std::string host;
  std::string path;
  std::string title;
  bool hasDotComposer = false;
  bool hasPrompt = false;
  bool hasVoiceBtn = false;
  bool hasLoginBtn = false;
  std::string latestBubble;
  std::string b64DataUrl;
  Json dom = Json::object();  // What the page reported, without the picture, for the debug log.
};

ProbePage readProbePage(const std::optional<std::string>& scriptValue, const std::string& viewURL);

// A text to show, as a translation key with its placeholder values.
struct LocalizedText {
  std::string key;
  L10nVars values;
  bool operator==(const LocalizedText&) const = default;
};

enum class LoginVerdict {
  unchanged,     // Nothing on the page speaks for or against a login: the last verdict stands.
  loginMissing,  // The page asks to log in.
  verified,      // A real session: `identity` names the account.
};

struct ProbeVerdict {
  bool onAgentPage = false;
  std::optional<std::string> agentURL;   // A new address of the user's agent to remember.
  std::optional<std::string> agentName;  // The agent's name as the page's title shows it.
  LoginVerdict login = LoginVerdict::unchanged;
  LocalizedText identity;    // When verified.
  LocalizedText diagnostic;  // When the login is missing or verified.
};

struct ProbeContext {
  std::string viewURL;                        // The view's address; empty before any page.
  bool hasLoginCookie = false;                // A login cookie of the service was found.
  std::string serviceName;                    // The selected assistant's service name.
  std::optional<std::string> storedAgentURL;  // The remembered address of the user's agent.
  std::string agentName;                      // The agent's name as remembered.
};

ProbeVerdict judgeProbe(const ProbePage& page, const ProbeContext& context);

}  // namespace viri
