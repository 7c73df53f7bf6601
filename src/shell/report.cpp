/*
 * Writes the run's stderr output: a progress line redrawn in place on a terminal, and one line per
 * failure or warning. Progress::update() rewrites the line and marks it as printed.
 * Reporter::fail() calls Progress::finish() first, so that its message starts on a fresh line,
 * then sets the exit status.
 */
#include "shell/report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace sp {

Progress::Progress(const std::string& file, double totalTicks, window::Clock& clock)
    : file_(file), total_(totalTicks), clock_(clock), shown_(isatty(STDERR_FILENO) == 1) {
  startMs_ = lastMs_ = clock_.milliseconds();
}

void Progress::update(double ticksDone, uint64_t frames, bool force) {
  if (!shown_) return;
  const uint32_t now = clock_.milliseconds();
  // Unsigned subtraction keeps the 250 ms spacing right when the millisecond counter wraps;
  // `force` skips the wait.
  if (!force && now - lastMs_ < 250) return;
  lastMs_ = now;
  // At least a millisecond, since both rates divide by it.
  const double seconds = std::max(1e-3, (now - startMs_) / 1000.0);
  char line[200];
  if (total_ > 0) {
    const double speed = ticksDone / seconds;  // show ticks per wall second
    const double left = speed > 0 ? std::max(0.0, total_ - ticksDone) / speed : 0;
    // The cap bounds the cast when the speed is tiny; 359999 s prints as 5999:59.
    const long leftSeconds = static_cast<long>(std::min(left, 359999.0));
    std::snprintf(line, sizeof line, "\rrecording %s: tick %.0f of %.0f (%.0f%%), %.1f fps, %ld:%02ld left  ",
                  file_.c_str(), ticksDone, total_, 100.0 * std::min(1.0, ticksDone / total_), frames / seconds,
                  leftSeconds / 60, leftSeconds % 60);
  } else {
    std::snprintf(line, sizeof line, "\rrecording %s: tick %.0f, %.1f fps  ", file_.c_str(), ticksDone,
                  frames / seconds);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  printed_ = true;
}

void Progress::finish() {
  if (printed_) std::fputc('\n', stderr);
  printed_ = false;
}

void Reporter::fail(const std::string& what) {
  if (progress) progress->finish();
  std::fprintf(stderr, "showplayer: %s\n", what.c_str());
  status = 1;
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fprintf(stderr, "showplayer: warning: %s\n", w.c_str());
}

}  // namespace sp
