#pragma once

// The server engine's parts others name (linkProblem): in the engine's folder.
#include "db/server/Server.h"
