#pragma once

#include <cstdint>
#include <vector>

#include "dat_writer/dat_writer.h"

namespace benchsupport {

class WorkDir;

// Starts Lua with the client's functions and loads thing types written
// from `file` into the work directory at the file layout's client version
// (extended sprites as the layout says). Throws when they do not load.
void loadThings(const WorkDir& dir, const datwriter::DatFile& file);

// A 32 x 32 sprite of one opaque colour, as RGBA bytes.
std::vector<uint8_t> solidSprite(uint8_t r, uint8_t g, uint8_t b);

} // namespace benchsupport
