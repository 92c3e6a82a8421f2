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

// The things of a map scene at client version 1000, loaded with their
// sprites: items 100 to 105 (a ground of speed 150, a ground border, a plain
// item, an item of elevation 2, an on-top item, a light of 3/200), one
// creature, one effect and one missile, each one coloured sprite.
void loadMapScene(const WorkDir& dir);

// A 32 x 32 sprite of one opaque colour, as RGBA bytes.
std::vector<uint8_t> solidSprite(uint8_t r, uint8_t g, uint8_t b);

} // namespace benchsupport
