/*
 * Turns the process arguments into a command line, then prints what was asked for or runs the
 * player, whose result becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/player.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const sp::ParseOutcome parsed = sp::parseCommandLine(args);
  if (!parsed.ok) {
    std::fprintf(stderr, "showplayer: %s. %s\n", parsed.error.c_str(), sp::usageLine());
    // Status 2 marks a bad command line.
    return 2;
  }
  if (parsed.line.version) {
    std::printf("%s\n", sp::versionLine());
    return 0;
  }
  if (parsed.line.help) {
    std::printf("%s\n\n%s", sp::usageLine(), sp::helpText());
    return 0;
  }
  return sp::runPlayer(parsed.line);
}
