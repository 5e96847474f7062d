// CHAIN.TXT: read at start, never written back.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadChainTxt(Door& door);

}  // namespace vestibar
