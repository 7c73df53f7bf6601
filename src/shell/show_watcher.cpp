/*
 * Compares file stamps at spaced looks and holds a change back until the files stay quiet. watch()
 * and add() set the baseline; poll() moves it on with each change it sees.
 */
#include "shell/show_watcher.h"

namespace sp {

void ShowWatcher::watch(const std::vector<files::ReadLog::Entry>& entries) {
  files_.clear();
  pending_ = false;
  add(entries);
}

void ShowWatcher::add(const std::vector<files::ReadLog::Entry>& entries) {
  for (const files::ReadLog::Entry& e : entries) {
    bool known = false;
    for (const Watched& w : files_) known = known || w.path == e.path;
    if (!known) files_.push_back({e.path, e.stamp});
  }
}

bool ShowWatcher::poll(uint32_t nowMs) {
  if (checked_ && static_cast<int32_t>(nowMs - lastCheckMs_) < static_cast<int32_t>(kCheckEveryMs)) return false;
  checked_ = true;
  lastCheckMs_ = nowMs;
  bool changed = false;
  for (Watched& w : files_) {
    const files::FileStamp now = files::stampOf(w.path);
    if (now == w.stamp) continue;
    w.stamp = now;
    changed = true;
  }
  if (changed) {
    pending_ = true;
    lastChangeMs_ = nowMs;
    return false;
  }
  // A change seen at 1000 ms is reported by a look at 1200 if nothing changed between; a further
  // change restarts the wait.
  if (!pending_ || static_cast<int32_t>(nowMs - lastChangeMs_) < static_cast<int32_t>(kSettleMs)) return false;
  pending_ = false;
  return true;
}

}  // namespace sp
