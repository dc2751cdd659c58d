/*
 * Checks the assistant catalog, how a configuration resolves its current assistant, start address
 * and locked page, the URL parser, and where the floating panel is placed. The catalog test fixes
 * the order, the ids and which single entry is coming soon. It also requires every default page to
 * be https on a host that is one of that assistant's own cookie domains. Selection cases put a
 * selected id and a map of custom URLs into a default config and compare three resolvers. Panel
 * cases compare the launch origin with the origin a stored point is moved to when the screen
 * changes.
 */
#include <gtest/gtest.h>

#include "app/panel_geometry.h"
#include "core/url.h"
#include "websession/assistant_catalog.h"

namespace viri {
namespace {

TEST(Catalog, ListsFourAssistantsInOrderWithOnlyTheLastComingSoon) {
  const auto& c = REAL_ASSISTANTS();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].id, "ravo");
  EXPECT_EQ(c[1].id, "grokbot");
  EXPECT_EQ(c[2].id, "muse");
  EXPECT_EQ(c[3].id, "claude_duet");
  EXPECT_EQ(c[0].authCookieNames, (std::vector<std::string>{"__Secure-next-auth.session-token", "oai-sc", "_account"}));
  EXPECT_EQ(c[2].cookieDomains.size(), 4u);
  for (const auto& a : c) {
    EXPECT_EQ(a.comingSoon, a.id == "claude_duet");
    for (const auto& d : a.cookieDomains) {
      EXPECT_EQ(d.find_first_of(".:/"), d.find('.')) << "bare domain expected: " << d;
      EXPECT_NE(d.front(), '.');
    }
    auto url = Url::parse(a.defaultURL);
    ASSERT_TRUE(url) << a.defaultURL;
    EXPECT_EQ(url->scheme, "https");
    // The host is compared by equality, so a default page on a subdomain that is not itself listed
    // would fail.
    EXPECT_NE(std::find(a.cookieDomains.begin(), a.cookieDomains.end(), url->host), a.cookieDomains.end())
        << a.id << " opens a page outside its own domains";
  }
}

// The first five fields are the inputs and the expected current id and start address; locked holds
// the expected lock text, with nullopt meaning no lock at all.
struct SelectionCase {
  const char* name;
  std::string selected;
  std::map<std::string, std::string> urls;
  std::string currentId;
  std::string start;
  std::optional<std::string> locked;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, ResolvesTheCurrentAssistantAndItsPages) {
  auto c = makeDefaultConfig("t");
  c.selectedAssistantId = GetParam().selected;
  c.customURLs = GetParam().urls;
  EXPECT_EQ(currentAssistantFor(c).id, GetParam().currentId);
  EXPECT_EQ(startAddressFor(c), GetParam().start);
  auto locked = lockedAgentURLFor(c);
  // The lock is reduced to its text, or to nullopt when there is none, so that both outcomes
  // compare against one optional.
  EXPECT_EQ(locked ? std::optional<std::string>(locked->text) : std::nullopt, GetParam().locked);
}

// An unknown selected id resolves to "ravo" as the current assistant and start page, yet the lock
// still comes from the map entry under the unknown id when one exists. An entry that does not
// parse becomes the start address but gives no lock. The last argument names each case by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{
            "Default", "ravo", {}, "ravo", std::string(DEFAULT_DOT_AGENT_URL), std::string(DEFAULT_DOT_AGENT_URL)},
        SelectionCase{"CustomEntryWinsEvenElsewhere",
                      "grokbot",
                      {{"grokbot", "https://x.com/i/grok"}},
                      "grokbot",
                      "https://x.com/i/grok",
                      "https://x.com/i/grok"},
        SelectionCase{"UnknownIdLooksUpItsOwnEntryForTheLock",
                      "claude",
                      {{"claude", "https://claude.ai/new"}, {"ravo", "https://chatgpt.com/ravo/a~b"}},
                      "ravo",
                      "https://chatgpt.com/ravo/a~b",
                      "https://claude.ai/new"},
        SelectionCase{"UnknownIdWithoutEntryFallsBackToTheDefault",
                      "claude",
                      {},
                      "ravo",
                      std::string(DEFAULT_DOT_AGENT_URL),
                      std::string(DEFAULT_DOT_AGENT_URL)},
        SelectionCase{"InvalidEntryLeavesNoLock", "muse", {{"muse", "not a url"}}, "muse", "not a url", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(UrlParse, ReadsAddressesAsTheWebEngineDoes) {
  // The scheme and host come back lowercased and port 443 is dropped. %61 in the path is decoded,
  // while %7C in the query stays encoded, and the fragment lands in neither field.
  auto u = Url::parse("HTTPS://ChatGPT.com:443/ravo/%61bc~1?x=%7C1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "chatgpt.com");
  EXPECT_EQ(u->path, "/ravo/abc~1");
  EXPECT_EQ(u->query, "x=%7C1");
  // The user part and the port are skipped, and the brackets around an IPv6 host are removed.
  EXPECT_EQ(Url::parse("https://user@[::1]:8080/")->host, "::1");
  EXPECT_EQ(Url::parse("https://gr\u00f6k.com/")->host, "xn--grk-tna.com");
  // A lone '%' with no hex digits after it is kept as written instead of failing the parse.
  EXPECT_EQ(Url::parse("https://grok.com/%")->path, "/%");
  EXPECT_EQ(Url::parse("about:blank")->host, "");
  // Each entry is refused: no scheme, no host, a non-numeric port or one above 65535, an encoded
  // '@' in the host, or a space in the host.
  for (const char* bad : {"", "not a url", "/relative", "https://", "https:///path", "https://a.com:x/",
                          "https://a.com:70000/", "http://a%40b.com/", "https://a b.com/"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
  // schemeOf reads and lowercases only the scheme, even for text that parse would refuse for its
  // empty host.
  EXPECT_EQ(Url::schemeOf("HTTPS:///nowhere"), "https");
  EXPECT_EQ(Url::schemeOf("no scheme"), "");
}

struct PanelCase {
  std::optional<double> posX;
  std::optional<double> posY;
  std::optional<ScreenRect> frame;
  ScreenPoint expected;
};

class PanelPlacement : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelPlacement, KeepsThePanelOnScreen) {
  auto c = makeDefaultConfig("t");
  c.posX = GetParam().posX;
  c.posY = GetParam().posY;
  EXPECT_EQ(panelOriginAtLaunch(c, GetParam().frame), GetParam().expected);
  // A panel standing at the stored place when the monitors change goes where a
  // launch would put it.
  if (c.posX && c.posY) {
    // The kept-on-screen check needs a point, so it runs only for cases that store both
    // coordinates.
    EXPECT_EQ(panelOriginKeptOnScreen({*c.posX, *c.posY}, GetParam().frame), GetParam().expected);
  }
}

TEST(PanelPlacement, AShrunkScreenTakesThePanelInAndABiggerOneLeavesItWhereItIs) {
  const ScreenPoint corner{1576, 764};
  // The expected values bound the origin to 16 up to width−336 across and 16 up to height−296
  // down: 1280−336=944 and 720−296=424. On the 2560×1440 screen the bounds are 2224 and 1144, so
  // the corner stays where it is.
  EXPECT_EQ(panelOriginKeptOnScreen(corner, ScreenRect{0, 0, 1280, 720}), (ScreenPoint{944, 424}));
  EXPECT_EQ(panelOriginKeptOnScreen(corner, ScreenRect{0, 0, 2560, 1440}), corner);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelPlacement,
    ::testing::Values(PanelCase{std::nullopt, std::nullopt, ScreenRect{0, 40, 1920, 1000}, {1576, 76}},
                      PanelCase{std::nullopt, std::nullopt, std::nullopt, {1096, 36}},
                      PanelCase{-50.0, 5000.0, ScreenRect{0, 0, 1920, 1080}, {16, 784}},
                      PanelCase{100.0, 100.0, ScreenRect{0, 0, 300, 200}, {-36, -96}}));

}  // namespace
}  // namespace viri
