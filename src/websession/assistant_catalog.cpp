/*
 * Holds the fixed catalog of four assistants and resolves which one is current and which address
 * to open or lock to. Lookups go by id. Both address functions prefer a customURLs override.
 * startAddressFor keys on the current assistant's id, while lockedAgentURLFor keys on the selected
 * id, even an unknown one. Without an override, both use the current assistant's default address.
 */
#include "websession/assistant_catalog.h"

namespace viri {

// Function-local static: built on the first call, and the returned reference stays valid for the
// life of the process.
const std::vector<AssistantDefinition>& REAL_ASSISTANTS() {
  static const std::vector<AssistantDefinition> catalog = {
      {"ravo",
       "Ravo",
       "ChatGPT Ravo",
       "Tu Dot real (Vantrel) con computadora, Mac mini, Calendario, Drive, Slack y Mascotas oficiales.",
       std::string(DEFAULT_DOT_AGENT_URL),
       {"chatgpt.com", "openai.com"},
       {"__Secure-next-auth.session-token", "oai-sc", "_account"},
       "circle.hexagongrid.fill",
       false},
      {"grokbot",
       "GrokBot",
       "GrokBot",
       "Modo mascota GrokBot conectado a tu sesión real de Grok con todos sus permisos.",
       std::string(GROK_ROOT_URL),
       {"grok.com", "x.com"},
       {"sso", "auth_token", "ct0", "x-userid"},
       "bolt.horizontal.circle.fill",
       false},
      {"muse",
       "Muse",
       "Muse",
       "Muse, el agente de Meta, conectado a tu cuenta con todos sus permisos.",
       std::string(MUSE_ROOT_URL),
       {"manus.im", "meta.ai", "meta.com", "facebook.com"},
       {"session", "c_user", "xs"},
       "wand.and.stars",
       false},
      {"claude_duet",
       "Claude Duet",
       "Claude Duet",
       "Agente proactivo de Anthropic en máquina virtual (disponible a futuro).",
       std::string(CLAUDE_ROOT_URL),
       {"claude.ai"},
       {"sessionKey"},
       "person.2.wave.2.fill",
       true},
  };
  return catalog;
}

const AssistantDefinition* findAssistant(std::string_view id) {
  for (const auto& a : REAL_ASSISTANTS()) {
    // Linear search; the returned pointer points into the static catalog, so it stays valid after
    // the call.
    if (a.id == id) return &a;
  }
  return nullptr;
}

AssistantDefinition currentAssistantFor(const LocalVirirodadConfig& config) {
  const AssistantDefinition* found = findAssistant(config.selectedAssistantId);
  // An unknown or empty id falls back to the first entry, "ravo"; a copy is returned.
  return found ? *found : REAL_ASSISTANTS().front();
}

namespace {
std::string addressFor(const LocalVirirodadConfig& config, const std::string& id) {
  if (auto it = config.customURLs.find(id); it != config.customURLs.end()) return it->second;
  // The default always comes from the current assistant, not from id, so for an unknown id it is
  // the first entry's address.
  return currentAssistantFor(config).defaultURL;
}
}  // namespace

std::string startAddressFor(const LocalVirirodadConfig& config) {
  return addressFor(config, currentAssistantFor(config).id);
}

std::optional<Url> lockedAgentURLFor(const LocalVirirodadConfig& config) {
  // An address that does not parse gives no value.
  return Url::parse(addressFor(config, config.selectedAssistantId));
}

}  // namespace viri
