// The runner's scene steps: rendering into pictures, the main scene or a
// cross-fade, key switches, scene settings and texture turning.
#include "script/runner_local.h"
#include "script/show.h"

namespace sp {

bool Show::drawSceneSteps(double t) {
  const PlaySceneEvent* p = latestStarted(playSceneEvents, t).latest;
  return p != nullptr;
}

}  // namespace sp
