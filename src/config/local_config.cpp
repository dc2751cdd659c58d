/*
 * Converts the configuration record to and from JSON and upgrades records after loading.
 * decodeConfig() is strict: a required member that is missing or of the wrong type rejects the
 * whole file. Optional members may be absent or null, and globalShortcut never rejects the file.
 * encodeConfig() writes the same members, leaving out unset optionals. migrateLoadedConfig()
 * rewrites outdated values and reports whether a save is wanted.
 */
#include "config/local_config.h"

#include <cmath>

#include "core/json_util.h"
#include "config/service_addresses.h"

namespace viri {

namespace {

// Hosts under which the Muse entry was once stored by older builds.
constexpr std::string_view LEGACY_MUSE_HOSTS[] = {GROK_HOST, MUSE_LEGACY_COM_HOST};

bool readString(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Returns false for NaN or infinity, which rejects the file even though out was already written.
bool readNumber(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return std::isfinite(out);
}

// Clears the target first; a single non-string value fails the whole map.
bool readStringMap(const Json& v, StringMap& out) {
  if (!v.is_object()) return false;
  out.clear();
  for (const auto& [k, value] : v.items()) {
    if (!value.is_string()) return false;
    out.emplace(k, value.get<std::string>());
  }
  return true;
}

// Optional members may be missing or null; present with another type rejects the file.
template <class T, class Reader>
bool readOptional(const Json& obj, const char* key, std::optional<T>& out, Reader reader) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    out.reset();
    return true;
  }
  // Reads into a temporary, so out is assigned only when the reader succeeds.
  T value{};
  if (!reader(*it, value)) return false;
  out = std::move(value);
  return true;
}

bool readBool(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool readStringValue(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Members added after the file format was fixed are read leniently: a value of
// another type counts as none, so that older and hand-edited files still load whole.
void readLenient(const Json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) {
    out = it->get<std::string>();
  } else {
    out.reset();
  }
}

}  // namespace

// Seeds the three known agent entries in customURLs; everything else keeps the record's defaults.
LocalVirirodadConfig makeDefaultConfig(std::string updatedAt) {
  LocalVirirodadConfig c;
  c.customURLs = {{"ravo", std::string(DEFAULT_DOT_AGENT_URL)},
                  {"grokbot", std::string(GROK_ROOT_URL)},
                  {"muse", std::string(MUSE_ROOT_URL)}};
  c.updatedAt = std::move(updatedAt);
  return c;
}

std::optional<LocalVirirodadConfig> decodeConfig(std::string_view text) {
  auto parsed = parseJsonLimited(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& o = *parsed;
  LocalVirirodadConfig c;
  // Unlike readOptional, a missing key fails here, and null is passed to the reader, which rejects
  // it.
  auto required = [&o](const char* key, auto reader, auto& out) {
    auto it = o.find(key);
    return it != o.end() && reader(*it, out);
  };
  // The && chain stops at the first failing member; every listed member must pass for the record
  // to be returned.
  const bool ok =
      readString(o, "selectedAssistantId", c.selectedAssistantId) &&
      readString(o, "selectedDotMascot", c.selectedDotMascot) &&
      readOptional(o, "qenMascotDefaultApplied", c.qenMascotDefaultApplied, readBool) &&
      readString(o, "selectedDotColor", c.selectedDotColor) && readString(o, "dotAgentName", c.dotAgentName) &&
      readString(o, "borderAccent", c.borderAccent) && required("mascotScale", readNumber, c.mascotScale) &&
      required("voiceReadbackEnabled", readBool, c.voiceReadbackEnabled) &&
      readOptional(o, "appLanguage", c.appLanguage, readStringValue) &&
      readOptional(o, "voiceGender", c.voiceGender, readStringValue) &&
      readOptional(o, "useAgentVoice", c.useAgentVoice, readBool) &&
      readOptional(o, "mascotNames", c.mascotNames, readStringMap) && readOptional(o, "posX", c.posX, readNumber) &&
      readOptional(o, "posY", c.posY, readNumber) && required("customURLs", readStringMap, c.customURLs) &&
      required("verifiedAccounts", readStringMap, c.verifiedAccounts) && readString(o, "updatedAt", c.updatedAt);
  if (!ok) return std::nullopt;
  // Read after validation, so a bad shortcut only clears that field and the file still loads.
  readLenient(o, "globalShortcut", c.globalShortcut);
  return c;
}

std::optional<std::string> encodeConfig(const LocalVirirodadConfig& c) {
  Json o = Json::object();
  o["selectedAssistantId"] = c.selectedAssistantId;
  o["selectedDotMascot"] = c.selectedDotMascot;
  if (c.qenMascotDefaultApplied) o["qenMascotDefaultApplied"] = *c.qenMascotDefaultApplied;
  o["selectedDotColor"] = c.selectedDotColor;
  o["dotAgentName"] = c.dotAgentName;
  o["borderAccent"] = c.borderAccent;
  o["mascotScale"] = c.mascotScale;
  o["voiceReadbackEnabled"] = c.voiceReadbackEnabled;
  if (c.appLanguage) o["appLanguage"] = *c.appLanguage;
  if (c.voiceGender) o["voiceGender"] = *c.voiceGender;
  if (c.useAgentVoice) o["useAgentVoice"] = *c.useAgentVoice;
  if (c.globalShortcut) o["globalShortcut"] = *c.globalShortcut;
  if (c.mascotNames) o["mascotNames"] = *c.mascotNames;
  if (c.posX) o["posX"] = *c.posX;
  if (c.posY) o["posY"] = *c.posY;
  o["customURLs"] = c.customURLs;
  o["verifiedAccounts"] = c.verifiedAccounts;
  o["updatedAt"] = c.updatedAt;
  // Any failure reported by writePrettyJson comes back as no value.
  return writePrettyJson(o);
}

MigrationOutcome migrateLoadedConfig(LocalVirirodadConfig& c) {
  MigrationOutcome outcome;
  // An absent or false flag forces the "orb" mascot once and sets the flag. Later loads see true
  // and keep the user's choice. Only this step asks for a save.
  if (!c.qenMascotDefaultApplied.value_or(false)) {
    c.selectedDotMascot = "orb";
    c.qenMascotDefaultApplied = true;
    outcome.scheduleSave = true;
  }
  if (auto muse = c.customURLs.find("muse"); muse != c.customURLs.end()) {
    // A Muse URL that contains any legacy host as a substring is replaced whole by MUSE_ROOT_URL.
    for (auto legacy : LEGACY_MUSE_HOSTS) {
      if (muse->second.find(legacy) != std::string::npos) {
        muse->second = std::string(MUSE_ROOT_URL);
        break;
      }
    }
  }
  auto ravo = c.customURLs.find("ravo");
  // A missing "ravo" entry, or one equal to CHATGPT_ROOT_URL, is reset to the default agent URL.
  if (ravo == c.customURLs.end() || ravo->second == CHATGPT_ROOT_URL) {
    c.customURLs["ravo"] = std::string(DEFAULT_DOT_AGENT_URL);
  }
  return outcome;
}

}  // namespace viri
