#pragma once

// The undo record's raw rows are the file engine's: in the engine's folder.
#include "db/file/RowBlocks.h"
