// The player's life: window, device, loading, the frame loop, teardown.
// Returns the process exit status: 0 normal end, 1 a load, music or display
// failure (one line on stderr), never 2 (the command line was checked before).
#pragma once

#include "shell/command_line.h"

namespace sp {

int runPlayer(const CommandLine& commandLine);

}  // namespace sp
