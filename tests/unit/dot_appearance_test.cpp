/*
 * Checks how the store names and styles the dot mascot and how it fetches, checks and keeps the
 * page's mascot picture. Choices are written to the config file and announced in the subtitle. A
 * chosen mascot or colour is applied by evaluating the dot_appearance script with its values as
 * arguments, after which the store polls the dot_picture script until the page reports a state. A
 * picture arrives as a base64 PNG data URL, is accepted only if its header gives an allowed size,
 * and is written to dot-mascot.png in the development directory, or the data folder without one,
 * from which the next start loads it.
 */
#include <gtest/gtest.h>

#include "core/text_util.h"
#include "store_fixture.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::readText;
using test::TempDir;
using test::writeText;

// The header of a PNG image: enough for the image reader the tests use.
std::string pngBytes(std::uint32_t width, std::uint32_t height) {
  // Sixteen fixed leading bytes, given with an explicit length because they contain NULs, then
  // width and height as four big-endian bytes each, then nine fixed bytes. The result is a header
  // with no pixel data.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (auto v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  b += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
  return b;
}

// Standard base64. Each full group of three bytes gives four characters, and one or two leftover
// bytes are padded with "=". For example, the single byte "A" encodes as "QQ==".
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The i + 2 bound stops before a partial group, which the block below handles.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(n >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

class DotAppearanceTest : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }

  // Answers the picture fetch with the page's state and picture.
  bool answerFetch(const std::string& state, const std::string& src) {
    // Returns whether a dot_picture read was waiting to be answered, which lets loops stop once
    // the store stops fetching.
    return view().answerScript(std::string(pageScript("dot_picture")),
                               {Json({{"state", state}, {"src", src}}).dump(), ""});
  }
  std::size_t count(std::string_view script) {
    // Counts how many times this exact script text has been evaluated.
    return static_cast<std::size_t>(std::count(view().evaluated.begin(), view().evaluated.end(), script));
  }
};

TEST_F(DotAppearanceTest, NamesFollowTheMascotKey) {
  // With a non-ravo assistant, both the key and the name come from the assistant definition.
  store->config.mutate([](auto& c) { c.selectedAssistantId = "grokbot"; });
  EXPECT_EQ(store->mascotKey(), "grokbot");
  EXPECT_EQ(store->mascotName(), findAssistant("grokbot")->name);

  store->config.mutate([](auto& c) {
    c.selectedAssistantId = "ravo";
    c.selectedDotMascot = "Todd";
    // For ravo, the name comes from mascotNames for the selected dot mascot, trimmed. The orb's
    // whitespace-only entry falls back to dotAgentName.
    c.mascotNames = StringMap{{"Todd", "  Sir Todd\n"}, {"orb", "   "}};
  });
  EXPECT_EQ(store->mascotName(), "Sir Todd");
  store->config.mutate([](auto& c) { c.selectedDotMascot = "orb"; });
  EXPECT_EQ(store->mascotName(), store->config->dotAgentName);
}

TEST_F(DotAppearanceTest, RenamingKeepsFortyCharactersAndAnEmptyNameRemovesTheEntry) {
  store->config.mutate([](auto& c) { c.selectedDotMascot = "Todd"; });
  std::string long60;
  // Sixty items alternating x and an accented e are cut to 40 characters, not 40 bytes. The cut
  // name is saved to the file and carried by the mascot message.
  for (int i = 0; i < 60; ++i) long60 += (i % 2 != 0) ? "e\u0301" : "x";  // Accented letters count once.
  store->setMascotName("  " + long60 + "\n");
  EXPECT_EQ(store->config->mascotNames->at("Todd"), firstGraphemes(long60, 40));
  EXPECT_EQ(graphemeCount(store->config->mascotNames->at("Todd")), 40u);
  EXPECT_TRUE(decodeConfig(readText(devFile))->mascotNames->contains("Todd"));
  ASSERT_FALSE(http->to("http://127.0.0.1:4201/mascot").empty());
  EXPECT_EQ(http->to("http://127.0.0.1:4201/mascot").back().body["name"], firstGraphemes(long60, 40));

  // A blank name removes the entry, leaving an empty map rather than none, and the name falls back
  // to the default.
  store->setMascotName("   ");
  ASSERT_TRUE(store->config->mascotNames);
  EXPECT_TRUE(store->config->mascotNames->empty());
  EXPECT_EQ(store->mascotName(), "Vantrel");
}

TEST_F(DotAppearanceTest, TheAccentIsSavedAndAnnounced) {
  store->setBorderAccent(BorderAccent::amber);
  EXPECT_EQ(decodeConfig(readText(devFile))->borderAccent, "amber");
  EXPECT_EQ(store->subtitle.get(), "Halo guardado: " + l10n.t("accent.amber"));
  // The accent subtitle clears between 2.9 s and 3.1 s.
  scheduler->advanceBy(2.9);
  EXPECT_TRUE(store->subtitle.get());
  scheduler->advanceBy(0.2);
  EXPECT_FALSE(store->subtitle.get());
}

TEST_F(DotAppearanceTest, TheOrbInjectsNothingAndAColourKeepsTheOrb) {
  // Choosing the orb evaluates no script, while only announcing and saving the choice.
  const auto scripts = view().evaluated.size();
  store->selectOfficialDotMascot("orb");
  EXPECT_EQ(view().evaluated.size(), scripts);
  EXPECT_EQ(store->subtitle.get(), l10n.t("mascot.orb"));
  EXPECT_EQ(decodeConfig(readText(devFile))->selectedDotMascot, "orb");

  // A colour chosen with the orb still runs dot_appearance, with the target mascot set to orb.
  store->selectOfficialDotColor("Teal");
  EXPECT_TRUE(store->isUpdatingDotMascot.get());
  ASSERT_EQ(view().evaluated.back(), pageScript("dot_appearance"));
  EXPECT_EQ(view().asyncArguments.back(),
            (std::vector<std::pair<std::string, std::string>>{{"targetMascot", "orb"}, {"targetColor", "Teal"}}));
  EXPECT_EQ(decodeConfig(readText(devFile))->selectedDotColor, "Teal");
}

// A name from a request file reaches the page as a value: the program text is the
// same whatever the name holds.
TEST_F(DotAppearanceTest, NamesNeverBecomeCode) {
  const std::string hostile = "\"; window.__owned = 1; //\u2028'`${x}";
  store->selectOfficialDotMascot(hostile);
  // The program text stays exactly the dot_appearance script, and the name arrives unchanged as
  // the first argument.
  EXPECT_EQ(view().evaluated.back(), pageScript("dot_appearance"));
  EXPECT_EQ(view().asyncArguments.back()[0], (std::pair<std::string, std::string>{"targetMascot", hostile}));
}

TEST_F(DotAppearanceTest, SuccessOnlyWhenThePageSavedAndThePictureIsShownAndKept) {
  const std::string picture = "data:image/png;base64," + base64(pngBytes(96, 64));
  store->selectOfficialDotMascot("Todd");
  EXPECT_EQ(store->subtitle.get(),
            l10n.t("mascot.applying", {{"mascot", "Todd"}, {"color", l10n.t("color.Cyan")}, {"agent", "Vantrel"}}));
  // The first picture fetch comes between 2.7 s and 2.8 s after the choice.
  scheduler->advanceBy(2.7);
  EXPECT_EQ(count(pageScript("dot_picture")), 0u);
  scheduler->advanceBy(0.1);
  // Still working through the dialog: looked at again half a second later.
  ASSERT_TRUE(answerFetch("starting", picture));
  EXPECT_TRUE(store->isUpdatingDotMascot.get());
  EXPECT_FALSE(store->liveDotMascotImage.get());
  scheduler->advanceBy(0.5);
  // Only the saved state takes the picture: its 96×64 size is read, its bytes are written, and the
  // active subtitle shows.
  ASSERT_TRUE(answerFetch("saved", picture));
  EXPECT_FALSE(store->isUpdatingDotMascot.get());
  ASSERT_TRUE(store->liveDotMascotImage.get());
  EXPECT_EQ(store->liveDotMascotImage.get()->width, 96);
  EXPECT_EQ(store->liveDotMascotImage.get()->height, 64);
  EXPECT_EQ(readText(devDir / "dot-mascot.png"), pngBytes(96, 64));
  EXPECT_EQ(store->subtitle.get(), l10n.t("mascot.activeDesktop", {{"mascot", "Todd"}, {"color", l10n.t("color.Cyan")}}));

  // The next start shows the kept picture at once.
  store.reset();
  // A fresh store loads the kept file at start.
  startStore();
  ASSERT_TRUE(store->liveDotMascotImage.get());
  EXPECT_EQ(store->liveDotMascotImage.get()->pngBytes, pngBytes(96, 64));
}

TEST_F(DotAppearanceTest, NoDialogMeansNotAppliedEvenWithAPictureOnThePage) {
  const std::string old = "data:image/png;base64," + base64(pngBytes(10, 10));
  store->selectOfficialDotMascot("Todd");
  scheduler->advanceBy(2.8);
  // Without the dialog, the picture on the page is ignored and the choice counts only as selected.
  ASSERT_TRUE(answerFetch("no_dlg", old));
  EXPECT_FALSE(store->liveDotMascotImage.get());
  EXPECT_EQ(store->subtitle.get(), l10n.t("mascot.selected", {{"mascot", "Todd"}, {"agent", "Vantrel"}}));
  EXPECT_FALSE(store->isUpdatingDotMascot.get());

  // A page that never gets past the start is given up on after a bounded wait.
  store->selectOfficialDotMascot("Todd");
  scheduler->advanceBy(2.8);
  int fetches = 0;
  // A page stuck at starting is given up on in fewer than 100 fetches, with the same selected
  // outcome.
  while (answerFetch("starting", old) && fetches < 100) {
    ++fetches;
    scheduler->advanceBy(0.5);
  }
  EXPECT_LT(fetches, 100);
  EXPECT_EQ(store->subtitle.get(), l10n.t("mascot.selected", {{"mascot", "Todd"}, {"agent", "Vantrel"}}));
  EXPECT_FALSE(store->isUpdatingDotMascot.get());
}

TEST_F(DotAppearanceTest, BadPicturesChangeNothing) {
  // The URLs fail in turn: one has no comma, one has characters outside base64, one is too short,
  // and one decodes to bytes that are not a PNG. None is shown or written. A garbage file on disk
  // is also not loaded at start.
  for (const std::string& url : std::vector<std::string>{
           "data:image/png;base64", "data:image/png;base64,@@@", "data:image/png;base64,A",
           "data:image/png;base64," + base64("not a png at all, but long enough to read")}) {
    store->saveDotMascotBase64ToDisk(url);
    EXPECT_FALSE(store->liveDotMascotImage.get()) << url;
    EXPECT_FALSE(std::filesystem::exists(devDir / "dot-mascot.png")) << url;
  }
  writeText(devDir / "dot-mascot.png", "garbage");
  store.reset();
  startStore();
  EXPECT_FALSE(store->liveDotMascotImage.get());
}

// A page's picture is checked by its header before anything decodes it: a few bytes
// can announce an image whose pixels would take gigabytes.
TEST(PictureHeader, RefusesASideAbove4096BeforeDecoding) {
  // The cases cover sizes at and around the limit: 4096 on a side is accepted, 4097 on either side
  // is refused, 65536 square is refused, a zero width is refused, and 1×1 is accepted.
  const std::tuple<std::uint32_t, std::uint32_t, bool> cases[] = {
      {4096, 4096, true}, {4097, 16, false}, {16, 4097, false}, {65536, 65536, false}, {0, 16, false}, {1, 1, true},
  };
  for (const auto& [width, height, readable] : cases) {
    const auto size = pngHeaderSize(pngBytes(width, height));
    EXPECT_EQ(size.has_value(), readable) << width << "x" << height;
    if (size) {
      EXPECT_EQ(*size, (std::pair<int, int>{static_cast<int>(width), static_cast<int>(height)}));
    }
  }
}

// The release program has no development directory: the picture is kept in the
// program's data folder, never in whatever folder the program was started from.
TEST_F(DotAppearanceTest, WithoutADevelopmentDirectoryThePictureIsKeptInTheDataFolder) {
  const auto started = std::filesystem::current_path();
  TempDir elsewhere;
  // The working directory moves into an empty temporary folder and the store restarts with no
  // development directory. The directory is restored before the checks, which find the temporary
  // folder still empty and the file in dataDir, loaded on the next start.
  std::filesystem::current_path(elsewhere.path());
  store.reset();
  devDir.clear();
  startStore();
  store->saveDotMascotBase64ToDisk("data:image/png;base64," + base64(pngBytes(96, 64)));
  std::filesystem::current_path(started);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_TRUE(std::filesystem::exists(dataDir / "dot-mascot.png"));
  store.reset();
  startStore();
  ASSERT_TRUE(store->liveDotMascotImage.get());
  EXPECT_EQ(store->liveDotMascotImage.get()->width, 96);
}

TEST_F(DotAppearanceTest, TheSamePictureAgainIsNeitherAnnouncedNorWritten) {
  const std::string url = "data:image/png;base64," + base64(pngBytes(96, 64));
  int announced = 0;
  auto watch = store->liveDotMascotImage.observe([&](const auto&) { ++announced; });
  // The first save announces the picture once.
  store->saveDotMascotBase64ToDisk(url);
  ASSERT_EQ(announced, 1);
  std::filesystem::remove(devDir / "dot-mascot.png");
  // The same bytes again are neither announced nor rewritten, even after the file was deleted. A
  // different picture is both announced and written.
  store->saveDotMascotBase64ToDisk(url);
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(std::filesystem::exists(devDir / "dot-mascot.png"));
  store->saveDotMascotBase64ToDisk("data:image/png;base64," + base64(pngBytes(48, 48)));
  EXPECT_EQ(announced, 2);
  EXPECT_TRUE(std::filesystem::exists(devDir / "dot-mascot.png"));
}

TEST_F(DotAppearanceTest, TheProbeAsksForThePictureOncePerRun) {
  view().currentURL = "https://chatgpt.com/ravo/aaa~1";
  const Json page = {{"host", "chatgpt.com"}, {"path", "/ravo/aaa~1"}, {"title", "Vantrel"}, {"hasDotComposer", true}};
  // Three probes of a page with a dot composer evaluate dot_appearance once, since the picture is
  // asked for only once per run.
  for (int i = 0; i < 3; ++i) {
    store->probeRealSession();
    scheduler->runUntilIdle();
    ASSERT_TRUE(view().answerScript(std::string(pageScript("session_probe")), {page.dump(), ""}));
  }
  EXPECT_EQ(count(pageScript("dot_appearance")), 1u);
}

}  // namespace
}  // namespace viri
