#include "shell/stop_signals.h"

#include <atomic>

namespace sp {

namespace {

// A lock-free atomic, not a volatile sig_atomic_t, because the handler may run
// on another thread than the loop's (the drawing threads and x264's leave the
// signals unblocked).
std::atomic<int> g_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores to it");

extern "C" void onStopSignal(int) { g_stopRequested = 1; }

}  // namespace

StopSignals::StopSignals() {
  g_stopRequested = 0;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &oldInt_);
  sigaction(SIGTERM, &action, &oldTerm_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool stopRequested() { return g_stopRequested != 0; }

}  // namespace sp
