/*
 * Writes a texture's layers to a host stream as nested blocks and reads them back. Both directions
 * pass a layer through two flat arrays, one of integers and one of floats: saving fills them from
 * the layer, while loading fills them from a default layer, overwrites them from the stream and
 * rebuilds a layer. A block that was entered has to be ended before the code moves on or returns.
 * Loading changes the texture in one step at the end, once the layers are gathered.
 */
#include "texture_saved.hpp"

#include <cstring>

#include "zq_types.h"

namespace zq {
namespace {

constexpr std::int32_t kFormVersion = 1;
constexpr BlockDescriptor kTextureBlock{ZQ_FOURCC('P', 'T', 'E', 'X'), "ProcTexture"};
constexpr BlockDescriptor kLayerBlock{ZQ_FOURCC('L', 'A', 'Y', 'R'), "Layer"};
constexpr int kLayerInts = 5;
constexpr int kLayerFloats = 17;

// The order here is the stored form, so layerFrom must read the values in the same order. The five
// single floats and the elements of the four arrays must add up to kLayerFloats, the size of the
// callers' arrays.
void layerNumbers(const Layer &l, std::int32_t *ints, float *floats) {
  ints[0] = static_cast<std::int32_t>(l.kind);
  ints[1] = static_cast<std::int32_t>(l.blend);
  ints[2] = static_cast<std::int32_t>(l.position);
  ints[3] = l.octaves;
  ints[4] = l.gradientAxis;
  float *f = floats;
  *f++ = l.opacity;
  for (float v : l.colourA) *f++ = v;
  for (float v : l.colourB) *f++ = v;
  for (float v : l.centre) *f++ = v;
  for (float v : l.size) *f++ = v;
  *f++ = l.contrast;
  *f++ = l.speed;
  *f++ = l.start;
  *f++ = l.end;
}

Layer layerFrom(const std::int32_t *ints, const float *floats) {
  Layer l;
  l.kind = static_cast<LayerKind>(ints[0]);
  l.blend = static_cast<BlendMode>(ints[1]);
  l.position = static_cast<LayerPosition>(ints[2]);
  l.octaves = ints[3];
  l.gradientAxis = ints[4];
  const float *f = floats;
  l.opacity = *f++;
  for (float &v : l.colourA) v = *f++;
  for (float &v : l.colourB) v = *f++;
  for (float &v : l.centre) v = *f++;
  for (float &v : l.size) v = *f++;
  l.contrast = *f++;
  l.speed = *f++;
  l.start = *f++;
  l.end = *f++;
  return sanitized(l);
}

}  // namespace

void saveTexture(const Texture &texture, const SaveStream &s) {
  if (!s.beginBlock || !s.endBlock || !s.writeInts || !s.writeFloats) return;
  s.beginBlock(s.data, &kTextureBlock, 0);
  const std::int32_t head[3] = {kFormVersion, texture.valueType(), static_cast<std::int32_t>(texture.layers().size())};
  s.writeInts(s.data, head, 3);
  for (const Layer &l : texture.layers()) {
    std::int32_t ints[kLayerInts];
    float floats[kLayerFloats];
    layerNumbers(l, ints, floats);
    s.beginBlock(s.data, &kLayerBlock, 0);
    s.writeInts(s.data, ints, kLayerInts);
    s.writeFloats(s.data, floats, kLayerFloats);
    s.endBlock(s.data);
  }
  s.endBlock(s.data);
}

const char *loadTexture(Texture &texture, const LoadStream &s) {
  if (!s.findBlock || !s.endBlock || !s.readInts || !s.readFloats)
    return "the load stream lacks the operations a texture reads with";
  const BlockDescriptor textureList[] = {kTextureBlock, {0, nullptr}};
  if (s.findBlock(s.data, textureList) != kTextureBlock.id) return "no ProcTexture block: the texture keeps its layers";
  std::int32_t head[3] = {0, 0, 0};
  if (s.readInts(s.data, head, 3) != 3 || head[0] != kFormVersion) {
    // findBlock has already entered the block, so a refusal still has to end it.
    s.endBlock(s.data);
    return "ProcTexture block of an unknown version: the texture keeps its layers";
  }
  const BlockDescriptor layerList[] = {kLayerBlock, {0, nullptr}};
  std::vector<Layer> layers;
  // A negative count becomes 0; cast directly, -1 would turn into the largest size_t.
  const std::size_t announced = head[2] < 0 ? 0 : static_cast<std::size_t>(head[2]);
  // findBlock is tested last, so a Layer block is entered only when there is room for it and the
  // body will end it.
  while (layers.size() < kMaxLayers && layers.size() < announced && s.findBlock(s.data, layerList) == kLayerBlock.id) {
    // Numbers the block does not hold keep the defaults of a new layer.
    std::int32_t ints[kLayerInts];
    float floats[kLayerFloats];
    layerNumbers(Layer{}, ints, floats);
    s.readInts(s.data, ints, kLayerInts);
    s.readFloats(s.data, floats, kLayerFloats);
    s.endBlock(s.data);
    layers.push_back(layerFrom(ints, floats));
  }
  s.endBlock(s.data);
  // Compared before the move below, which may empty the vector. With 3 layers announced and 2
  // found, the 2 are kept and the text is returned.
  const bool whole = layers.size() == announced;
  texture.setLayers(std::move(layers));
  return whole ? nullptr : "ProcTexture block holds fewer layers than it announces";
}

}  // namespace zq
