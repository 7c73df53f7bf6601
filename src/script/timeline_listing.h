// The parsed timeline as text, one line per event, for authors checking
// what their repeat blocks made (--timeline).
#pragma once

#include <string>

namespace sp {

class Show;

// Lists in the show's declaration order, events in list order; each line is
// the command word and the record's fields in declaration order, then
// "playmusic TICK" and "exit TICK" when set. Every line ends with LF.
std::string listTimeline(const Show& show);

}  // namespace sp
