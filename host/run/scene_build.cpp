/*
 * Turns the scene document into the run's working state: host items, meshes, keyed channels,
 * plug-in instances, filters and the background picture. buildItems() works in passes: the items
 * first, then each item's channels and plug-ins, then the filters, and last the envelope names and
 * the background. Instances go through makeInstance(), which creates, loads and edits each one
 * before its owner keeps it. hostItems_, itemIds_ and poses_ run parallel to the scene's items,
 * while channelNames_ follows the order in which a frame reports its values. Bad input throws, and
 * the SceneRun constructor then tears down what was built.
 */
#include "scene_parts.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"
#include "zqhost/render.hpp"
#include "zqhost/stream.hpp"

namespace zq {

namespace {

// A count as the frame's compact records keep it; no scene that fits in memory has more.
std::uint32_t narrow(std::size_t n, const char *what) {
  // Throws rather than wrap: a count of 4294967296 would otherwise be stored as 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) throw HostError(std::string("the scene has too many ") + what);
  return static_cast<std::uint32_t>(n);
}

}  // namespace

ChannelTarget channelTarget(const ChannelDoc &doc) {
  using S = ChannelTarget::Setting;
  // The number is the axis that driveChannels() indexes with: "Scale.Y" gives {Scale, 1}, the
  // second component of the item's scale.
  static const std::map<std::string, ChannelTarget, std::less<>> targets = {
      {"Position.X", {S::Position, 0}}, {"Position.Y", {S::Position, 1}}, {"Position.Z", {S::Position, 2}},
      {"Scale.X", {S::Scale, 0}},       {"Scale.Y", {S::Scale, 1}},       {"Scale.Z", {S::Scale, 2}},
      {"Rotation.H", {S::Rotation, 0}}, {"Rotation.P", {S::Rotation, 1}}, {"Rotation.B", {S::Rotation, 2}},
      {"Intensity", {S::Intensity, 0}}};
  const auto t = targets.find(doc.name);
  // A user's channel gets no target even when its name is in the table; its value is still
  // reported each frame but sets nothing.
  return t == targets.end() || doc.user ? ChannelTarget{} : t->second;
}

// Gives back an instance only once it is created, loaded and edited; a throw on the way destroys
// it through its unique_ptr. The edits may attach handlers to an envelope, which calls this again
// for each of them. Filters pass a null item.
std::unique_ptr<SceneRun::Instance> SceneRun::makeInstance(const PluginDoc &doc, ZqItemID item, const ScenePath &path) {
  const std::string where = path.text();
  const HandlerServer *server = &servers_.find(doc.className, doc.server);
  if (!server->inst.create) throw HostError(scene_.file.string() + ": " + where + ": the server installed no create");
  auto inst = std::make_unique<Instance>(host_, *server, path);
  const char *error = nullptr;
  // Marks where the message list stands, so that a refusal quotes only what was logged during this
  // create.
  const std::size_t before = host_.messages().all().size();
  if (!inst->handler.create(item, &error)) {
    std::string why = error ? error : "";
    // The error text and the new messages are joined with "; ": error "no map" and message
    // {"warning", "size 0"} give "no map; warning size 0".
    for (std::size_t i = before; i < host_.messages().all().size(); ++i) {
      const auto &m = host_.messages().all()[i];
      why += (why.empty() ? "" : "; ") + m.first + " " + m.second;
    }
    throw HostError(scene_.file.string() + ": " + where + ": " + doc.server + " refused the instance" +
                    (why.empty() ? "" : ": " + why));
  }
  if (doc.data && inst->handler.loads()) {
    StreamReader reader(*doc.data);
    if (const char *err = inst->handler.load(reader.record()))
      throw HostError(scene_.file.string() + ": " + where + "/data: " + doc.server + " could not load it: " + err);
  }
  // Comes after the load, so that the scene's edits act on the loaded state and are not
  // overwritten by it.
  applyEdits(*inst, doc, item);
  return inst;
}

// Every envelope the instances made is an output too, named by where it lies: the item
// whose channel group holds it, the groups below that, and its own name.
void SceneRun::nameEnvelopes() {
  auto &envs = host_.set<EnvelopeServices>();
  std::map<ZqChanGroupID, std::string> itemOfGroup;
  for (std::size_t i = 0; i < scene_.items.size(); ++i)
    if (ZqChanGroupID g = envs.itemGroup(itemIds_[i])) itemOfGroup[g] = scene_.items[i].name;
  for (ZqEnvelopeID e : envs.envelopes()) {
    const auto info = envs.envelope(e);
    std::string name = info->name;
    // Climbs from the envelope's own group towards its item, putting a name in front at each step:
    // "Amp" in group "Wave" under the item "Ball" becomes "Wave/Amp", then "Ball/Wave/Amp". A
    // climb that ends without meeting an item's group keeps the group names gathered so far.
    for (ZqChanGroupID g = info->group; g;) {
      if (auto item = itemOfGroup.find(g); item != itemOfGroup.end()) {
        name = item->second + "/" + name;
        break;
      }
      const auto group = envs.group(g);
      if (!group) break;
      name = group->name + "/" + name;
      g = group->parent;
    }
    // Pushed together because evaluate() appends the envelopes' values after the channels', in the
    // order of envelopeOutputs_; the names must line up with them.
    envelopeOutputs_.push_back(e);
    channelNames_.push_back(std::move(name));
  }
}

void SceneRun::buildItems() {
  // Every item exists, with its mesh and channel group, before any instance is made:
  // an instance may look at any item of the scene.
  for (std::size_t i = 0; i < scene_.items.size(); ++i) addItem(i);
  for (std::size_t i = 0; i < scene_.items.size(); ++i) {
    addChannels(i);
    addItemPlugins(i);
  }
  addFilters();
  // Must follow every step that makes instances, as it sees only the envelopes that exist by now,
  // and must follow addChannels(), whose names come first.
  nameEnvelopes();
  readBackground();
}

void SceneRun::addItem(std::size_t i) {
  ItemDoc &doc = scene_.items[i];
  // The host scene's size before the addition is the new item's index there, which differs from i
  // if the host already held items.
  hostItems_.push_back(host_.scene().items().size());
  ZqItemID id = host_.scene().addItem(doc.name, doc.kind);
  itemIds_.push_back(id);
  poses_.emplace_back(doc);
  Item *item = host_.scene().item(id);
  item->position = doc.position;
  // Here second holds the scale: render() multiplies the points by it, and Scale channels write to
  // it.
  item->second = doc.scale;
  host_.set<EnvelopeServices>().giveItemGroup(id, doc.name);
  if (doc.mesh) addMesh(i, id);
}

void SceneRun::addMesh(std::size_t i, ZqItemID id) {
  ItemDoc &doc = scene_.items[i];
  MeshData data;
  // An inline mesh moves into the mesh service rather than being held twice (its maps
  // are most of a big scene's memory); save() takes it back from there.
  const bool inlined = doc.mesh->inlineMesh.has_value();
  if (inlined) {
    data = std::move(*doc.mesh->inlineMesh);
    // The optional stays engaged with an empty mesh, so the document still counts this mesh as
    // inline.
    doc.mesh->inlineMesh = MeshData{};
  } else if (doc.mesh->obj) {
    data = importObj(*doc.mesh->obj, doc.mesh->targets);
  } else {
    // A mesh that is neither inline nor an OBJ must name a glTF file, since gltf is dereferenced
    // here.
    data = importGltf(*doc.mesh->gltf, settings_.gltfMaxElements);
  }
  auto obj = std::make_unique<Object>();
  obj->item = i;
  obj->id = id;
  obj->inlined = inlined;
  // Points and polygons are copied because the mesh service takes the rest of data below;
  // everything the object needs must be read before that move.
  obj->rest = data.points;
  obj->polygons = data.polygons;
  obj->surface = std::move(data.surface);
  const auto rgb = std::find_if(data.maps.begin(), data.maps.end(),
                                [](const VertexMapData &m) { return m.type == kRgbType && m.dimension == 3; });
  if (rgb != data.maps.end()) {
    // Points the map leaves out keep the item's colour. For the others the values lie in threes,
    // so point 2 reads entries 6, 7 and 8.
    obj->colours.assign(data.points.size(), doc.colour);
    for (std::size_t p = 0; p < data.points.size(); ++p)
      if (rgb->has[p]) obj->colours[p] = {rgb->values[3 * p], rgb->values[3 * p + 1], rgb->values[3 * p + 2]};
  }
  try {
    host_.set<MeshServices>().setMesh(id, std::move(data));
  } catch (const HostError &e) {  // the mesh service names the map; here are the file and place
    const auto &file = doc.mesh->obj ? doc.mesh->obj : doc.mesh->gltf;
    throw SceneFormatError(
        scene_.file.string() + ": " + itemPath(i) + "/mesh" + (file ? " (" + file->string() + ")" : ""), e.what());
  }
  objects_.push_back(std::move(obj));
}

void SceneRun::addChannels(std::size_t i) {
  const ItemDoc &doc = scene_.items[i];
  auto &chans = host_.set<ChannelServices>();
  for (std::size_t c = 0; c < doc.channels.size(); ++c) {
    auto ch = std::make_unique<Channel>();
    ch->item = i;
    ch->index = c;
    ch->id = chans.addChannel(doc.name + "." + doc.channels[c].name, doc.channels[c].value);
    ChannelDrive drive;
    drive.value = doc.channels[c].value;
    drive.target = channelTarget(doc.channels[c]);
    drive.item = narrow(i, "items");
    drive.hostItem = narrow(hostItems_[i], "items");
    // Taken before this channel's keys are appended: after channels with 3 and 2 keys, the next
    // one starts at 5. An index stays right when channelKeys_ reallocates, where a pointer would
    // not.
    drive.firstKey = narrow(channelKeys_.size(), "keys");
    drive.keyCount = narrow(doc.channels[c].keys.size(), "keys");
    for (const auto &k : doc.channels[c].keys) channelKeys_.push_back({k.time, k.value});
    // The raw pointer outlives the move into channels_, since only the unique_ptr moves and the
    // Channel stays where it is.
    if (!doc.channels[c].plugins.empty()) drive.handled = ch.get();
    drive.range = doc.channels[c].range;
    drives_.push_back(drive);
    for (std::size_t p = 0; p < doc.channels[c].plugins.size(); ++p) {
      const auto &pd = doc.channels[c].plugins[p];
      const ScenePath path = ScenePath::onChannel(i, c, p);
      if (pd.className != ZQ_CLASS_CHANNEL_HANDLER)
        throw SceneFormatError(scene_.file.string() + ": " + path.text(),
                               "expected a ChannelHandler on a channel, found " + pd.className);
      ch->plugins.push_back(makeInstance(pd, itemIds_[i], path));
    }
    channelNames_.push_back(doc.name + "." + doc.channels[c].name);
    channels_.push_back(std::move(ch));
  }
}

void SceneRun::addItemPlugins(std::size_t i) {
  const ItemDoc &doc = scene_.items[i];
  for (std::size_t p = 0; p < doc.plugins.size(); ++p) {
    const auto &pd = doc.plugins[p];
    const ScenePath path = ScenePath::onItem(i, p);
    if (pd.className == ZQ_CLASS_DISPLACEMENT_HANDLER) {
      addDisplacement(i, pd, path);
    } else if (pd.className == ZQ_CLASS_ITEM_MOTION_HANDLER) {
      motions_.push_back(makeInstance(pd, itemIds_[i], path));
      // Kept in step with motions_: moveItems() pairs the two by position.
      motionItems_.push_back(i);
    } else {
      throw SceneFormatError(scene_.file.string() + ": " + path.text(),
                             "expected a DisplacementHandler or ItemMotionHandler on an item, found " + pd.className);
    }
  }
}

// The object's evaluators point into the instances its handlers own, in the same order, so the two
// lists must change together.
void SceneRun::addDisplacement(std::size_t i, const PluginDoc &pd, const ScenePath &path) {
  const std::string where = path.text();
  // Only items with a mesh are in objects_, so an object's index is not its item's index and has
  // to be searched for.
  auto obj = std::find_if(objects_.begin(), objects_.end(), [&](const auto &o) { return o->item == i; });
  if (obj == objects_.end())
    throw SceneFormatError(scene_.file.string() + ": " + where, "a DisplacementHandler needs an object with a mesh");
  auto inst = makeInstance(pd, itemIds_[i], path);
  inst->commands = &host_.set<CommandServices>();
  inst->listener = inst->commands->newTimeFor(inst->handler);
  // A throw here also ends the listening, because the instance's destructor removes its listener.
  if (!inst->handler.evaluates())
    throw HostError(scene_.file.string() + ": " + where + ": the server installed no evaluate");
  (*obj)->evaluators.push_back(&inst->handler);
  (*obj)->handlers.push_back(std::move(inst));
}

void SceneRun::addFilters() {
  for (std::size_t p = 0; p < scene_.filters.size(); ++p) {
    const auto &pd = scene_.filters[p];
    const ScenePath path = ScenePath::filter(p);
    if (pd.className != ZQ_CLASS_IMAGE_FILTER_HANDLER)
      throw SceneFormatError(scene_.file.string() + ": " + path.text(),
                             "expected an ImageFilterHandler, found " + pd.className);
    // A filter works on the whole picture and belongs to no item, hence the null. render() applies
    // the filters in this order.
    filters_.push_back(makeInstance(pd, nullptr, path));
  }
}

void SceneRun::readBackground() {
  // Without a background the optional stays empty, and render() passes the renderer a null
  // pointer.
  if (!scene_.background) return;
  // The image names itself in the reader's message; the scene's place says who asked.
  try {
    background_ = readPng(*scene_.background);
  } catch (const HostError &e) {
    throw SceneFormatError(scene_.file.string() + ": /background", e.what());
  }
}

}  // namespace zq
