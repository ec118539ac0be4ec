// A texture's own saved form, written into and read from an instance's streams.
#pragma once

#include "texture.hpp"
#include "zq_stream.h"

namespace zq {

// One sub-block "ProcTexture" (PTEX) holding the form's version, the value type and the
// layer count, then one "Layer" (LAYR) sub-block per layer.
void saveTexture(const Texture &texture, const SaveStream &stream);
// Null when the texture took the data; otherwise why not (a static text). Layers read are
// sanitized; a stream without the block, or of an unknown version, leaves the texture as
// it was; a block with fewer layers than it announces keeps those it holds.
const char *loadTexture(Texture &texture, const LoadStream &stream);

}  // namespace zq
