#pragma once

// The file engine's own file layer, which others use for their copies of the file: in the engine's folder.
#include "db/file/LogFiles.h"
