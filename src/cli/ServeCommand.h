#pragma once

#include "cli/Commands.h"

namespace cli {

// quorvel serve: the coordinator's progress page over the station's roster.
Command ServeCommand();

}  // namespace cli
