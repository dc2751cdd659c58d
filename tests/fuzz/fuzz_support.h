// Shared by the fuzz targets: each defines LLVMFuzzerTestOneInput over one parser of
// outside input and checks what must hold for every input (no crash, no undefined
// behaviour, and the target's own properties, which abort when broken). Built
// against libFuzzer with clang for long runs (scripts/fuzz.sh), and against
// corpus_main.cpp for the regression corpus that every test run replays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Aborts with a message when a property does not hold; the fuzzer then keeps the input.
#define VIRI_FUZZ_CHECK(condition)                                                           \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

inline std::string_view fuzzText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
