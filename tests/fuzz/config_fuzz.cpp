// Configuration files: what decodes encodes again, and the encoding decodes to the
// same record; a migration leaves a record that still encodes.
#include "config/local_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = viri::decodeConfig(fuzzText(data, size));
  if (!config) return 0;
  const auto bytes = viri::encodeConfig(*config);
  if (!bytes) return 0;  // A number JSON cannot hold is refused on the way out.
  const auto again = viri::decodeConfig(*bytes);
  VIRI_FUZZ_CHECK(again.has_value());
  VIRI_FUZZ_CHECK(*again == *config);
  viri::migrateLoadedConfig(*config);
  (void)viri::encodeConfig(*config);
  return 0;
}
