// Whom the control center's messages reach: the listener on the port is judged
// from the kernel's socket tables before every message.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "conversation/control_center_bridge.h"
#include "store_fixture.h"

namespace viri {
namespace {

// Passed as the calling user's uid in every judgeLoopbackListener call, so rows written with ME
// count as the user's own listener and rows written with NOBODY count as another user's.
constexpr std::uint32_t ME = 1000;
constexpr std::uint32_t NOBODY = 65534;

// One address word as the kernel prints it: the number its bytes make in this
// machine's byte order.
std::string word(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  const std::array<unsigned char, 4> bytes{a, b, c, d};
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);
  char out[9];
  // %08X pads the word to eight uppercase hex digits; the ninth byte of out holds the terminator.
  std::snprintf(out, sizeof out, "%08X", value);
  return out;
}

// Builds one table line from the address, the port in four hex digits, the state and the uid
// right-aligned in five columns; every other column is fixed filler. Port 4201 becomes 1069, the
// same text the garbled IPv6 row uses.
std::string row(const std::string& address, int port, const char* state, std::uint32_t uid) {
  char text[200];
  std::snprintf(text, sizeof text,
                "   0: %s:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000 %5u 0 4242 1\n", address.c_str(),
                port, state, uid);
  return text;
}

// Every table starts with this line, so a table holding only HEADER means no sockets at all. An
// empty string instead stands for a table with nothing readable, and AnEmptyTable expects unknown
// for it.
const std::string HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string LOOPBACK = word(127, 0, 0, 1);
const std::string ANY4 = word(0, 0, 0, 0);
const std::string OTHER_LOOPBACK = word(127, 0, 0, 2);
const std::string ANY6 = ANY4 + ANY4 + ANY4 + ANY4;
const std::string MAPPED_LOOPBACK = ANY4 + ANY4 + word(0, 0, 0xff, 0xff) + LOOPBACK;
const std::string LOOPBACK6 = ANY4 + ANY4 + ANY4 + word(0, 0, 0, 1);
// Only listening rows decide the answer. NothingOnThePort has another user's established socket on
// 4201 and still expects none.
constexpr const char* LISTEN = "0A";
constexpr const char* ESTABLISHED = "01";

struct ListenerCase {
  const char* name;
  std::string tcp;
  // Kept optional so that a table that is absent (nullopt) can be tested apart from one that is
  // present but empty.
  std::optional<std::string> tcp6;
  PortListener expected;
};

class LoopbackListenerTable : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(LoopbackListenerTable, JudgesWhoWouldTakeTheConnection) {
  const auto& c = GetParam();
  // Turns the owned optional string into the optional view the function takes, keeping nullopt as
  // nullopt. The view points into the test parameter, which outlives the call.
  const auto tcp6 = c.tcp6 ? std::optional<std::string_view>(*c.tcp6) : std::nullopt;
  // Every case asks about port 4201 on behalf of ME.
  EXPECT_EQ(judgeLoopbackListener(c.tcp, tcp6, 4201, ME), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopbackListenerTable,
    ::testing::Values(
        ListenerCase{"NothingOnThePort",
                     HEADER + row(LOOPBACK, 631, LISTEN, 0) + row(LOOPBACK, 4201, ESTABLISHED, NOBODY), HEADER,
                     PortListener::none},
        ListenerCase{"MineOnLoopback", HEADER + row(LOOPBACK, 4201, LISTEN, ME), HEADER, PortListener::ours},
        ListenerCase{"MineWithoutAnIPv6Table", HEADER + row(LOOPBACK, 4201, LISTEN, ME), std::nullopt,
                     PortListener::ours},
        ListenerCase{"AnotherUserOnLoopback", HEADER + row(LOOPBACK, 4201, LISTEN, NOBODY), HEADER,
                     PortListener::other},
        ListenerCase{"AnotherUserOnEveryAddress", HEADER + row(ANY4, 4201, LISTEN, NOBODY), HEADER,
                     PortListener::other},
        ListenerCase{"AnotherUserOnEveryIPv6Address", HEADER + row(LOOPBACK, 4201, LISTEN, ME),
                     HEADER + row(ANY6, 4201, LISTEN, NOBODY), PortListener::other},
        ListenerCase{"AnotherUserOnTheMappedAddress", HEADER, HEADER + row(MAPPED_LOOPBACK, 4201, LISTEN, NOBODY),
                     PortListener::other},
        ListenerCase{"MineOnBothTables", HEADER + row(LOOPBACK, 4201, LISTEN, ME), HEADER + row(ANY6, 4201, LISTEN, ME),
                     PortListener::ours},
        // Neither ::1 nor 127.0.0.2 takes a connection to 127.0.0.1.
        ListenerCase{"AnotherUserOnOtherLoopbackAddresses", HEADER + row(OTHER_LOOPBACK, 4201, LISTEN, NOBODY),
                     HEADER + row(LOOPBACK6, 4201, LISTEN, NOBODY), PortListener::none},
        ListenerCase{"AnEmptyTable", "", HEADER, PortListener::unknown},
        ListenerCase{"AnEmptyIPv6Table", HEADER + row(LOOPBACK, 4201, LISTEN, ME), "", PortListener::unknown},
        ListenerCase{"AGarbledRow", HEADER + row(LOOPBACK, 4201, LISTEN, ME) + "   1: 0100007F:zz 0A\n", HEADER,
                     PortListener::unknown},
        ListenerCase{"AGarbledIPv6Row", HEADER + row(LOOPBACK, 4201, LISTEN, ME), HEADER + "   0: 0000:1069 x\n",
                     PortListener::unknown}),
    [](const ::testing::TestParamInfo<ListenerCase>& c) { return std::string(c.param.name); });

// A missing IPv4 table is unknown. A missing IPv6 table, as in MineWithoutAnIPv6Table, is instead
// judged from the IPv4 table alone.
TEST(LoopbackListener, AMissingTableIsUnknown) {
  EXPECT_EQ(judgeLoopbackListener(std::nullopt, std::string_view(HEADER), 4201, ME), PortListener::unknown);
}

class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    // The bridge gets the fake HTTP client, a listener check that records each port it is asked
    // about and returns whatever listener holds at that moment, and a sink that collects refusal
    // notes.
    bridge = std::make_unique<ControlCenterBridge>(
        ControlCenterBridge::Parts{http,
                                   [this](std::uint16_t port) {
                                     // Recording each port shows that the check runs once for
                                     // every message: two sendBoth calls give two entries each.
                                     ports.push_back(port);
                                     return listener;
                                   },
                                   [this](const Json& record) { notes.push_back(record); }});
  }
  // Each call sends one state message and one answer, so it makes two listener checks and, when
  // both are allowed, two posts.
  void sendBoth() {
    bridge->sendState({"ravo", "Bolt", "cyan", "ChatGPT Ravo", true, "me@example.com", true});
    bridge->sendAnswer({"ravo", "ChatGPT Ravo", "Hi", "Hi there"});
  }

  std::shared_ptr<test::FakeHttpClient> http = std::make_shared<test::FakeHttpClient>();
  PortListener listener = PortListener::ours;
  std::vector<std::uint16_t> ports;
  std::vector<Json> notes;
  std::unique_ptr<ControlCenterBridge> bridge;
};

// The note appears once per run of refusals. Four messages refused under other give one note, and
// after a successful send under ours, a refusal under unknown is noted again.
TEST_F(Bridge, SendsOnlyWhileTheUsersOwnProgramListensAndNotesARefusalOnce) {
  sendBoth();
  ASSERT_EQ(http->posts.size(), 2u);
  EXPECT_EQ(http->posts[0].url, "http://127.0.0.1:4201/mascot");
  EXPECT_EQ(http->posts[1].body["fullAnswer"], "Hi there");
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{4201, 4201}));

  listener = PortListener::other;
  sendBoth();
  sendBoth();
  EXPECT_EQ(http->posts.size(), 2u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["phase"], "controlCenterRefused");
  EXPECT_EQ(notes[0]["listener"], "another user");
  // Nothing of the message is in the note.
  EXPECT_EQ(notes[0].dump().find("Hi there"), std::string::npos);

  listener = PortListener::ours;
  sendBoth();
  EXPECT_EQ(http->posts.size(), 4u);
  listener = PortListener::unknown;
  sendBoth();
  EXPECT_EQ(http->posts.size(), 4u);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1]["listener"], "unknown");
}

// An empty port is not treated as a refusal: nothing is posted and nothing is noted, unlike other
// and unknown.
TEST_F(Bridge, NothingListeningSendsNothingAndNotesNothing) {
  listener = PortListener::none;
  sendBoth();
  EXPECT_TRUE(http->posts.empty());
  EXPECT_TRUE(notes.empty());
}

TEST(BridgeUnwired, WithoutAWayToTellTheListenerNothingIsSent) {
  auto http = std::make_shared<test::FakeHttpClient>();
  // With no listener check and no note sink, the bridge posts nothing, even for
  // default-constructed messages.
  ControlCenterBridge bridge({http, {}, {}});
  bridge.sendState({});
  bridge.sendAnswer({});
  EXPECT_TRUE(http->posts.empty());
}

}  // namespace
}  // namespace viri
