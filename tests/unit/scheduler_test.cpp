/*
 * Checks the core timing and observation helpers in virtual time. VirtualScheduler runs due tasks
 * in time order, repeats tasks made with every, drops a task once its handle is destroyed or
 * cancelled, and runs posted work. weakly wraps a callback so that it does nothing once its owner
 * is gone. Published shows observers the next value while get still returns the old one.
 */
#include <gtest/gtest.h>

#include "core/observable.h"
#include "core/virtual_scheduler.h"

namespace viri {
namespace {

TEST(VirtualScheduler, RunsDueTasksInTimeOrderAndRepeats) {
  VirtualScheduler s;
  std::vector<std::string> ran;
  auto a = s.after(1.0, [&] { ran.push_back("a@" + std::to_string(s.now())); });
  auto b = s.every(0.4, 0.1, [&] { ran.push_back("b"); });
  // b first runs at 0.4 and again at 0.8, and c also falls due at 0.4; the expected order runs b
  // before c, the order in which they were scheduled.
  auto c = s.after(0.4, [&] { ran.push_back("c"); });
  s.advanceBy(1.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"b", "c", "b", "a@1.000000"}));
  EXPECT_FALSE(a.pending());
  EXPECT_TRUE(b.pending());
}

TEST(VirtualScheduler, HandlesCancelOnDestructionAndTasksMayCancelThemselves) {
  VirtualScheduler s;
  int count = 0;
  {
    // The handle is destroyed at the end of this block, so its task never runs; count ends at 11,
    // with 1 from self and 10 from the posted task.
    auto gone = s.after(1.0, [&] { ++count; });
  }
  TaskHandle self;
  // self cancels its own handle while it runs, so over 5 s it runs only once.
  self = s.every(1.0, 0, [&] {
    ++count;
    self.cancel();
  });
  s.post([&] { count += 10; });
  s.advanceBy(5.0);
  EXPECT_EQ(count, 11);
}

TEST(Weakly, DoesNothingOnceTheOwnerIsGone) {
  auto owner = std::make_shared<int>(0);
  // fn does nothing once owner has expired, and holding fn does not keep owner alive.
  auto fn = weakly(owner, [](int& v, int add) { v += add; });
  fn(2);
  EXPECT_EQ(*owner, 2);
  std::weak_ptr<int> w = owner;
  owner.reset();
  fn(3);  // Must not crash or resurrect it.
  EXPECT_TRUE(w.expired());
}

TEST(Published, AnnouncesTheNewValueBeforeItTakesEffect) {
  Published<int> p(1);
  std::vector<std::pair<int, int>> seen;
  // The observer reads get() while it is being told next, so each pair is (old, new): {1, 2} for
  // set and {2, 7} for mutate. After sub.reset(), set(9) is not seen.
  auto sub = p.observe([&](const int& next) { seen.emplace_back(p.get(), next); });
  p.set(2);
  p.mutate([](int& v) { v += 5; });
  sub.reset();
  p.set(9);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 7}}));
}

}  // namespace
}  // namespace viri
