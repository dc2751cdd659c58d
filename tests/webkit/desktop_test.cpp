// The desktop's signals on a real X server (Xvfb, no window manager, no desktop
// services on the session bus): idle time comes from the X11 screen-saver extension
// and follows real input; a panel that is not mapped counts as hidden.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop_signals.h"
#include "webkit_test_support.h"

namespace viri {
namespace {

std::optional<double> idleNow(LinuxDesktopSignals& signals) {
  std::optional<std::optional<double>> answer;
  signals.readIdleSeconds([&](std::optional<double> seconds) { answer = seconds; });
  test::runUntil([&] { return answer.has_value(); }, 10);
  return answer.value_or(std::nullopt);
}

TEST(DesktopSignals, IdleTimeFollowsInputAndAnUnmappedPanelIsHidden) {
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(panel), 200, 150);
  gtk_widget_show_all(panel);
  ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(panel); }, 5));

  auto signals = LinuxDesktopSignals::create(panel);
  int changes = 0;
  signals->watch([&] { ++changes; });
  test::spin(0.3);
  EXPECT_FALSE(signals->panelOccluded());
  EXPECT_FALSE(signals->sessionLocked());
  EXPECT_FALSE(signals->screensAsleep());

  ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
  test::spin(1.5);
  const auto quiet = idleNow(*signals);
  ASSERT_TRUE(quiet) << "no idle time on this X server";
  EXPECT_GE(*quiet, 1.2);
  ASSERT_EQ(std::system("xdotool mousemove 40 40"), 0);
  const auto moved = idleNow(*signals);
  ASSERT_TRUE(moved);
  EXPECT_LT(*moved, 1.0);

  gtk_widget_hide(panel);
  EXPECT_TRUE(test::runUntil([&] { return signals->panelOccluded(); }, 5));
  EXPECT_GE(changes, 1);
  gtk_widget_show(panel);
  EXPECT_TRUE(test::runUntil([&] { return !signals->panelOccluded(); }, 5));
  signals.reset();
  gtk_widget_destroy(panel);
}

}  // namespace
}  // namespace viri
