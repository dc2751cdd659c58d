// What page scripts hand back: the probe's page reading and its verdict, and any
// JSON result, which must print again without running out of stack.
#include "core/json_util.h"
#include "fuzz_support.h"
#include "websession/probe_verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzText(data, size));
  const auto page = viri::readProbePage(text, "https://chatgpt.com/ravo/a~1");
  for (bool cookie : {false, true}) {
    (void)viri::judgeProbe(page, {"https://chatgpt.com/ravo/a~1", cookie, "ChatGPT Ravo", std::nullopt, "Vantrel"});
  }
  if (auto json = viri::parseJsonLimited(text, {1u << 20, 16})) (void)json->dump();
  return 0;
}
