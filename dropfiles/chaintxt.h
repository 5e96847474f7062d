// CHAIN.TXT: read at start, never written back.
#pragma once

#include "door/door.h"

namespace vestibar {

void ReadChainTxt(Door& door);

}  // namespace vestibar
