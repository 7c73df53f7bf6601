#include "script/show.h"

namespace sp {

const char* builtInScript() { return ""; }

LoadResult Show::initShow() { return LoadResult::success(); }

FrameOutcome Show::runTimeline(double time) {
  lastShowTime_ = time - timeBase;
  if (device) {
    device->BeginScene();
    device->EndScene();
  }
  return FrameOutcome::Continue;
}

}  // namespace sp
