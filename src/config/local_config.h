// The one persisted record of the program and its file codec. Decoding is strict
// (every required member present with the right type, or the whole file is
// rejected); encoding writes the exact file format the program has always written.
// Pure: no clock and no files here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace viri {

using StringMap = std::map<std::string, std::string>;

struct LocalVirirodadConfig {
  std::string selectedAssistantId = "ravo";
  std::string selectedDotMascot = "orb";
  std::optional<bool> qenMascotDefaultApplied;
  std::string selectedDotColor = "Cyan";
  std::string dotAgentName = "Vantrel";
  std::string borderAccent = "cyan";
  double mascotScale = 1.0;
  bool voiceReadbackEnabled = true;
  std::optional<std::string> appLanguage;
  std::optional<std::string> voiceGender;
  std::optional<bool> useAgentVoice;
  // The global shortcut in accelerator syntax; no value means the default, an empty
  // string none (see app/accelerator.h).
  std::optional<std::string> globalShortcut;
  std::optional<StringMap> mascotNames;
  std::optional<double> posX;
  std::optional<double> posY;
  StringMap customURLs;
  StringMap verifiedAccounts;
  std::string updatedAt;

  bool operator==(const LocalVirirodadConfig&) const = default;
};

// A fresh record: the three default start URLs and the given time stamp.
LocalVirirodadConfig makeDefaultConfig(std::string updatedAt);

// No value when the text is not an acceptable configuration file.
std::optional<LocalVirirodadConfig> decodeConfig(std::string_view text);
// No value when the record holds a number JSON cannot express.
std::optional<std::string> encodeConfig(const LocalVirirodadConfig& config);

// The repairs applied once after a file was read. True when something changed
// that should be saved (only the one-time mascot default asks for a save; the URL
// repairs ride along with it or with the next save).
struct MigrationOutcome {
  bool scheduleSave = false;
};
MigrationOutcome migrateLoadedConfig(LocalVirirodadConfig& config);

}  // namespace viri
