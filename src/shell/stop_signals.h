// SIGINT and SIGTERM during a recording only raise a flag the frame loop
// checks, so every way out reaches the encoder's close().
#pragma once

#include <signal.h>

namespace sp {

// Catches SIGINT and SIGTERM while it lives; the old handlers come back after.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// True once a signal arrived while a StopSignals lived.
bool stopRequested();

}  // namespace sp
