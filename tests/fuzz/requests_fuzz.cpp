// Developer request files: the string objects of the request files and snapshot
// requests.
#include "core/json_util.h"
#include "app/snapshot_requests.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzText(data, size);
  if (auto object = viri::parseStringObject(text)) {
    // What is read is a plain string object: written out and read again, it is the same.
    viri::Json json = viri::Json::object();
    for (const auto& [key, value] : *object) json[key] = value;
    const auto again = viri::parseStringObject(json.dump());
    VIRI_FUZZ_CHECK(again && *again == *object);
  }
  (void)viri::parseSnapshotRequest(std::string(text));
  return 0;
}
