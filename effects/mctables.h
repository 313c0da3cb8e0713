// Marching-cubes case tables. Case index bit i is corner i below the iso level;
// corners and edges are numbered as in the blob engine (effects/blob.h).
#pragma once
#include <cstdint>

// Per case: bit e set when edge e joins a corner below the level to one above it.
extern const uint16_t edgeTable[256];
// Per case: up to five triangles as edge-index triples, ended by -1.
extern const int8_t triTable[256][16];
