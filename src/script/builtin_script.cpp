#include "script/show.h"

namespace sp {

std::string_view builtInScript() { return {}; }

}  // namespace sp
