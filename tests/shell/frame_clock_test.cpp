#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <deque>

#include "shell/message_loop.h"

namespace sp {
namespace {

TEST(FrameClock, AdvancesTwentyTicksPerSecond) {
  FrameClock c;
  c.start(5000);
  EXPECT_EQ(c.ticks(), 0.0);  // the first frame shows the start tick, however long loading took
  c.advanceTo(5100);
  EXPECT_DOUBLE_EQ(c.ticks(), 2.0);
  c.advanceTo(6100);
  EXPECT_DOUBLE_EQ(c.ticks(), 22.0);
}

TEST(FrameClock, CounterWrapIsHarmless) {
  FrameClock c;
  c.start(0xFFFFFFF0u);
  c.advanceTo(0x00000010u);  // 32 ms across the wrap
  EXPECT_DOUBLE_EQ(c.ticks(), 0.64);
}

TEST(FrameClock, FixedStep) {
  FrameClock c;
  c.start(123);
  for (int i = 0; i < 3; ++i) c.advanceBy(50);
  EXPECT_DOUBLE_EQ(c.ticks(), 3.0);
}

TEST(MessageLoop, EachTurnTakesOneEventOrOneFrame) {
  using window::Event;
  std::deque<Event> events{Event::Other, Event::None, Event::Other, Event::Other, Event::None, Event::None,
                           Event::Quit,  Event::None};
  std::vector<char> turns;
  runMessageLoop(
      [&] {
        const Event e = events.front();
        events.pop_front();
        turns.push_back(e == Event::None ? 'f' : 'e');
        return e;
      },
      [&] { return true; });
  EXPECT_EQ(std::string(turns.begin(), turns.end()), "efeeffe");
  EXPECT_EQ(events.size(), 1u);  // nothing after Quit
}

TEST(MessageLoop, FrameCanEndTheLoop) {
  int frames = 0;
  runMessageLoop([] { return window::Event::None; }, [&] { return ++frames < 3; });
  EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace sp
