// Who the mascot is: its name, the halo's accent, and for the Dot agent which
// official character or pet and which colour the Dot wears. The Dot's looks live in
// the assistant's own web app, so changing them drives that page: a page program
// opens its "Customize your dot" dialog, picks the colour and character and saves,
// and the rendered picture is read back, shown as the desktop mascot and kept on
// disk for the next start.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; page callbacks hold it weakly and its follow-up timer stops with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/subtitle_slot.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "websession/web_engine.h"

namespace viri {

// The key under which a user-given name is kept: the Dot character for the Dot
// agent, otherwise the assistant's id.
std::string mascotKeyFor(const LocalVirirodadConfig& config);
std::string defaultMascotNameFor(const LocalVirirodadConfig& config);
// The user's name for the current mascot when it has one, otherwise the default.
std::string mascotNameFor(const LocalVirirodadConfig& config);

// The size of a PNG image, or no value when the bytes are not a PNG image.
using ImageReader = std::function<std::optional<std::pair<int, int>>(const std::string& bytes)>;
// A picture from a page is drawn at a few hundred pixels: a larger one is refused
// before anything decodes it, so a page cannot make the program allocate gigabytes.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 4096;
// Reads the size from a PNG file's header; no value when the bytes do not start as
// a PNG image or a side is 0 or above MAX_PICTURE_SIDE. The platform reader checks
// the header with it first, then decodes the whole image.
std::optional<std::pair<int, int>> pngHeaderSize(const std::string& bytes);

class DotAppearanceHost {
 public:
  virtual ~DotAppearanceHost() = default;
  [[nodiscard]] virtual std::string mascotName() const = 0;
  virtual void saveConfigToDisk() = 0;
  virtual void syncWithControlCenterBridge() = 0;
};

class DotAppearance : public std::enable_shared_from_this<DotAppearance> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebView& view;
    L10n& l10n;
    SubtitleSlot& subtitles;
    Published<LocalVirirodadConfig>& config;
    Published<std::optional<DotMascotImage>>& liveDotMascotImage;
    Published<bool>& isUpdatingDotMascot;
    // The folder that keeps dot-mascot.png; empty keeps nothing on disk.
    std::filesystem::path pictureDir;
    ImageReader readImage;
    std::weak_ptr<DotAppearanceHost> host;
  };
  explicit DotAppearance(Parts parts);

  void setMascotName(const std::string& name);
  void setBorderAccent(BorderAccent accent);
  void selectOfficialDotMascot(const std::string& key);
  void selectOfficialDotColor(const std::string& color);
  // No value takes the configured character or colour.
  void apply(const std::optional<std::string>& mascotName, const std::optional<std::string>& colorName);
  void saveBase64ToDisk(const std::string& dataUrl);
  void loadSavedImage();

 private:
  void fetchPicture(std::uint64_t run, const std::string& mascot, const std::string& color, int attempt);
  void finish(std::uint64_t run, const std::string& mascot, const std::string& color, const std::string& state,
              const std::string& picture);
  [[nodiscard]] std::string hostMascotName() const;
  [[nodiscard]] std::filesystem::path imagePath() const { return pictureDir_ / "dot-mascot.png"; }

  Scheduler& scheduler_;
  WebView& view_;
  L10n& l10n_;
  SubtitleSlot& subtitles_;
  Published<LocalVirirodadConfig>& config_;
  Published<std::optional<DotMascotImage>>& liveDotMascotImage_;
  Published<bool>& isUpdatingDotMascot_;
  std::filesystem::path pictureDir_;
  ImageReader readImage_;
  std::weak_ptr<DotAppearanceHost> host_;
  std::uint64_t run_ = 0;
  TaskHandle followUp_;
};

}  // namespace viri
