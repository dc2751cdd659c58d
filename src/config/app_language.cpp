/*
 * Builds the ordered table of supported languages, each with a two-letter code, a native display
 * name and the speech locales that belong to it.
 */
#include "config/app_language.h"

namespace viri {

const std::vector<AppLanguage>& APP_LANGUAGES() {
  // A function-local static is built on the first call and shared afterwards. Its first entry
  // ("es") is what L10n::language() falls back to.
  static const std::vector<AppLanguage> languages = {
      {"es", "Español", {"es-MX", "es-US", "es-ES"}},
      {"en", "English", {"en-US", "en-GB", "en-AU"}},
      {"pt", "Português", {"pt-BR", "pt-PT"}},
      {"fr", "Français", {"fr-FR", "fr-CA"}},
      {"de", "Deutsch", {"de-DE"}},
      {"it", "Italiano", {"it-IT"}},
      {"ru", "Русский", {"ru-RU"}},
      {"zh", "中文", {"zh-CN", "zh-TW", "zh-HK"}},
      {"ja", "日本語", {"ja-JP"}},
      {"ko", "한국어", {"ko-KR"}},
  };
  return languages;
}

}  // namespace viri
