/*
 * Pins the exact text writePrettyJson produces and the limits parseJsonLimited enforces.
 */
#include <gtest/gtest.h>

#include "core/json_util.h"

namespace viri {
namespace {

TEST(PrettyJson, NumbersTakeTheirShortestForm) {
  const std::pair<double, const char*> cases[] = {{1.0, "1"},     {0.5, "0.5"},    {-2.25, "-2.25"}, {0.1, "0.1"},
                                                  {100.0, "100"}, {1e21, "1e+21"}, {1.35, "1.35"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(writePrettyJson(Json(value)), std::string(text)) << value;
}

TEST(PrettyJson, StringsEscapeSlashesQuotesAndControls) {
  EXPECT_EQ(writePrettyJson(Json("a/b\"c\\d\n\t\x01é")), std::string(R"("a\/b\"c\\d\n\t\u0001é")"));
}

TEST(PrettyJson, NestedObjectsAreSortedAndIndented) {
  Json doc = {{"b", {{"z", 1}, {"a", true}}}, {"a", Json::array({1, "x"})}, {"c", Json::object()}};
  // Keys come out sorted at every level, indented two spaces per level with " : " between key and
  // value; an empty object is written {}.
  EXPECT_EQ(writePrettyJson(doc),
            std::string("{\n  \"a\" : [\n    1,\n    \"x\"\n  ],\n  \"b\" : {\n    \"a\" : true,\n"
                        "    \"z\" : 1\n  },\n  \"c\" : {}\n}"));
}

TEST(LimitedParse, RefusesTooDeepOrTooLargeText) {
  EXPECT_TRUE(parseJsonLimited(std::string(64, '[') + std::string(64, ']')));
  // Nesting of 64 passes and 65 is refused.
  EXPECT_FALSE(parseJsonLimited(std::string(65, '[') + std::string(65, ']')));
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(parseJsonLimited("\"" + std::string(500, '[') + "\""));
  // With the limits {50, 64}, a shallow 101-character text is refused for its length; truncated
  // text is refused as well.
  EXPECT_FALSE(parseJsonLimited(std::string(100, ' ') + "1", {50, 64}));
  EXPECT_FALSE(parseJsonLimited("{\"a\":"));
}

}  // namespace
}  // namespace viri
