#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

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

// A turn is an event taken ('e', recorded by poll only for a real event) or
// a frame drawn ('f', recorded by the frame itself).
TEST(MessageLoop, EachTurnTakesOneEventOrOneFrame) {
  using window::Event;
  std::deque<Event> events{Event::Other, Event::None, Event::Other, Event::Other, Event::None, Event::None,
                           Event::Quit,  Event::None};
  std::string turns;
  runMessageLoop(
      [&] {
        const Event e = events.front();
        events.pop_front();
        if (e != Event::None) turns += 'e';
        return e;
      },
      [&] {
        turns += 'f';
        return true;
      });
  EXPECT_EQ(turns, "efeeffe");
  EXPECT_EQ(events.size(), 1u);  // nothing after Quit
}

TEST(MessageLoop, FrameCanEndTheLoop) {
  int frames = 0;
  runMessageLoop([] { return window::Event::None; }, [&] { return ++frames < 3; });
  EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace sp
