/*
 * Derives the mascot's display name and key from the config, and drives changes of the dot mascot
 * and its colour in the web page. apply runs a page script with the chosen names. fetchPicture
 * then polls the page until it reports a state other than starting, or until it has tried too
 * often. finish shows the outcome and, for a saved PNG data URL, passes the picture to
 * saveBase64ToDisk, which checks its header and publishes it. Each apply bumps run_ and replaces
 * followUp_, so replies that belong to an earlier change are dropped.
 */
#include "mascot/dot_appearance.h"

#include "core/file_util.h"
#include "core/json_util.h"
#include "core/text_util.h"
#include "websession/assistant_catalog.h"
#include "websession/page_scripts.h"

namespace viri {

namespace {
constexpr std::size_t NAME_LIMIT = 40;
constexpr double FIRST_FETCH_DELAY = 2.8;
// While the page is still working through the dialog, the picture is looked at again
// at this interval, a bounded number of times.
constexpr double REFETCH_INTERVAL = 0.5;
constexpr int MAX_FETCHES = 16;
constexpr std::size_t MAX_PICTURE_BYTES = 16u << 20;
constexpr std::string_view PNG_DATA_URL = "data:image/png;base64,";
}  // namespace

std::string mascotKeyFor(const LocalVirirodadConfig& config) {
  // With the assistant "ravo" selected, names are kept per chosen dot mascot; for any other
  // assistant, they are kept per assistant id.
  return config.selectedAssistantId == "ravo" ? config.selectedDotMascot : config.selectedAssistantId;
}

std::string defaultMascotNameFor(const LocalVirirodadConfig& config) {
  return config.selectedAssistantId == "ravo" ? config.dotAgentName : currentAssistantFor(config).name;
}

std::string mascotNameFor(const LocalVirirodadConfig& config) {
  if (config.mascotNames) {
    if (auto it = config.mascotNames->find(mascotKeyFor(config)); it != config.mascotNames->end()) {
      // A stored name made only of white space counts as none, and the default name is used.
      if (auto name = trimWhitespace(it->second); !name.empty()) return name;
    }
  }
  return defaultMascotNameFor(config);
}

std::optional<std::pair<int, int>> pngHeaderSize(const std::string& bytes) {
  static constexpr std::string_view SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
  // The 33 bytes cover the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type, its
  // 13 data bytes and its 4-byte CRC. Width and height are the first two big-endian words of that
  // data, at offsets 16 and 20.
  if (bytes.size() < 33 || std::string_view(bytes).substr(0, 8) != SIGNATURE ||
      std::string_view(bytes).substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const auto w = be32(16);
  const auto h = be32(20);
  if (w == 0 || h == 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)};
}

DotAppearance::DotAppearance(Parts parts)
    : scheduler_(parts.scheduler),
      view_(parts.view),
      l10n_(parts.l10n),
      subtitles_(parts.subtitles),
      config_(parts.config),
      liveDotMascotImage_(parts.liveDotMascotImage),
      isUpdatingDotMascot_(parts.isUpdatingDotMascot),
      pictureDir_(std::move(parts.pictureDir)),
      readImage_(parts.readImage ? std::move(parts.readImage) : ImageReader(pngHeaderSize)),
      host_(std::move(parts.host)) {}

std::string DotAppearance::hostMascotName() const {
  auto host = host_.lock();
  return host ? host->mascotName() : mascotNameFor(config_.get());
}

void DotAppearance::setMascotName(const std::string& name) {
  // Names are cut to 40 user-perceived characters after trimming. An empty result removes the key,
  // so mascotNameFor falls back to the default name.
  const std::string cleaned = firstGraphemes(trimWhitespace(name), NAME_LIMIT);
  const std::string key = mascotKeyFor(config_.get());
  config_.mutate([&](LocalVirirodadConfig& c) {
    StringMap names = c.mascotNames.value_or(StringMap{});
    if (cleaned.empty()) {
      names.erase(key);
    } else {
      names[key] = cleaned;
    }
    c.mascotNames = std::move(names);
  });
  if (auto host = host_.lock()) {
    host->saveConfigToDisk();
    host->syncWithControlCenterBridge();
  }
}

void DotAppearance::setBorderAccent(BorderAccent accent) {
  config_.mutate([&](LocalVirirodadConfig& c) { c.borderAccent = std::string(rawValue(accent)); });
  if (auto host = host_.lock()) host->saveConfigToDisk();
  subtitles_.show("Halo guardado: " + l10n_.t(titleKey(accent)), 3);
}

void DotAppearance::selectOfficialDotMascot(const std::string& key) {
  config_.mutate([&](LocalVirirodadConfig& c) { c.selectedDotMascot = key; });
  if (auto host = host_.lock()) host->saveConfigToDisk();
  // Choosing the orb sends nothing to the page; it only shows its subtitle.
  if (key != "orb") {
    apply(key, std::nullopt);
    return;
  }
  subtitles_.show(l10n_.t("mascot.orb"), 4);
}

void DotAppearance::selectOfficialDotColor(const std::string& color) {
  config_.mutate([&](LocalVirirodadConfig& c) { c.selectedDotColor = color; });
  if (auto host = host_.lock()) host->saveConfigToDisk();
  apply(std::nullopt, color);
}

// The page program gets the names as arguments, so no name can change what it does.
void DotAppearance::apply(const std::optional<std::string>& mascotName, const std::optional<std::string>& colorName) {
  isUpdatingDotMascot_.set(true);
  const std::string mascot = mascotName.value_or(config_->selectedDotMascot);
  const std::string color = colorName.value_or(config_->selectedDotColor);
  subtitles_.show(l10n_.t("mascot.applying", {{"mascot", mascot},
                                              {"color", l10n_.t("color." + color)},
                                              {"agent", hostMascotName()}}),
                  8);
  view_.callAsyncJavaScript(std::string(pageScript("dot_appearance")),
                            {{"targetMascot", mascot}, {"targetColor", color}}, [](const ScriptResult&) {});
  // run_ numbers this change, and a later apply bumps it again. Assigning followUp_ cancels any
  // follow-up still waiting.
  const std::uint64_t run = ++run_;
  followUp_ = scheduler_.after(FIRST_FETCH_DELAY, [this, run, mascot, color] { fetchPicture(run, mascot, color, 1); });
}

// The change counts as applied only once the page reports its save; while the page
// is still working through the dialog the picture is looked at again, for a while.
void DotAppearance::fetchPicture(std::uint64_t run, const std::string& mascot, const std::string& color,
                                 int attempt) {
  // shared_from_this needs this object to be owned by a shared_ptr. Because the callback goes
  // through weakly, the reply does nothing once that owner is gone.
  view_.evaluateJavaScript(
      std::string(pageScript("dot_picture")),
      weakly(shared_from_this(), [run, mascot, color, attempt](DotAppearance& d, const ScriptResult& result) {
        if (run != d.run_) return;  // A later change took over.
        std::string state;
        std::string picture;
        if (result.value) {
          if (auto parsed = parseJsonLimited(*result.value, {MAX_PICTURE_BYTES, 4}); parsed && parsed->is_object()) {
            if (auto it = parsed->find("state"); it != parsed->end() && it->is_string()) state = it->get<std::string>();
            if (auto it = parsed->find("src"); it != parsed->end() && it->is_string()) picture = it->get<std::string>();
          }
        }
        // Fetches are counted from 1, so at most 16 are made, the last 2.8 + 15 × 0.5 = 10.3
        // seconds after apply. A page still starting by then goes to finish, which shows the
        // mascot.selected subtitle.
        if (state == "starting" && attempt < MAX_FETCHES) {
          d.followUp_ = d.scheduler_.after(REFETCH_INTERVAL, [&d, run, mascot, color, attempt] {
            d.fetchPicture(run, mascot, color, attempt + 1);
          });
          return;
        }
        d.finish(run, mascot, color, state, picture);
      }));
}

void DotAppearance::finish(std::uint64_t /*run*/, const std::string& mascot, const std::string& color,
                           const std::string& state, const std::string& picture) {
  // The updating flag is cleared on every outcome, whether the save succeeded or not.
  isUpdatingDotMascot_.set(false);
  if (state == "saved" && picture.starts_with(PNG_DATA_URL)) {
    saveBase64ToDisk(picture);
    subtitles_.show(l10n_.t("mascot.activeDesktop", {{"mascot", mascot}, {"color", l10n_.t("color." + color)}}), 5);
    return;
  }
  subtitles_.show(l10n_.t("mascot.selected", {{"mascot", mascot}, {"agent", hostMascotName()}}), 4);
}

void DotAppearance::saveBase64ToDisk(const std::string& dataUrl) {
  const auto comma = dataUrl.find(',');
  if (comma == std::string::npos) return;
  // Only the text after the first comma is decoded as base64.
  auto bytes = decodeBase64Lenient(std::string_view(dataUrl).substr(comma + 1));
  if (!bytes || bytes->empty()) return;
  // The probe hands the page's picture over every few seconds: the same picture again
  // changes nothing, so no view redraws and nothing is written.
  if (const auto& live = liveDotMascotImage_.get(); live && live->pngBytes == *bytes) return;
  // Bytes whose header readImage_ does not accept are dropped before anything is published or
  // written.
  auto size = readImage_(*bytes);
  if (!size) return;
  // The picture is published before the file is written, so views update even when there is no
  // folder.
  liveDotMascotImage_.set(DotMascotImage{*bytes, size->first, size->second});
  // Without a folder the picture would land in whatever folder the program was
  // started from.
  if (!pictureDir_.empty()) atomicWriteFile(imagePath(), *bytes, FileAccess::shared);
}

void DotAppearance::loadSavedImage() {
  if (pictureDir_.empty()) return;
  // The saved picture is read with a size limit and with the link and owner checks, then validated
  // through readImage_ like a fetched picture.
  auto read = readFileChecked(imagePath(), {MAX_PICTURE_BYTES, /*noLinks=*/true, /*ownOnly=*/true});
  if (read.status != ReadStatus::ok) return;
  auto size = readImage_(read.text);
  if (!size) return;
  liveDotMascotImage_.set(DotMascotImage{std::move(read.text), size->first, size->second});
}

}  // namespace viri
