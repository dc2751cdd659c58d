// Translation tables: any table that loads can fill its texts.
#include "config/l10n.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = viri::parseL10nTable(fuzzText(data, size));
  if (!table) return 0;
  for (const auto& [key, text] : *table) {
    (void)viri::fillPlaceholders(text, {{"service", "{service}"}, {key, text}});
  }
  return 0;
}
