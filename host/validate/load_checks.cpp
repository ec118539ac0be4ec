// Loads of damaged saved data: every truncation of what an instance saves, and seeded
// random data, some of it made from the saved data by small changes. Each load must end
// (the time limit catches a hang), crash nothing, and leave no more behind once the
// instance is destroyed than a plain create and destroy does.
#include <cmath>
#include <limits>
#include <random>

#include "checks.hpp"
#include "session.hpp"

namespace zq::validate {

namespace {

// Every way to cut the items short: after each item at every depth, and inside each run
// of numbers and each text.
void truncations(const SavedItems &items, std::vector<SavedItems> &out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    SavedItems head(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
    out.push_back(head);
    const SavedItem &item = items[i];
    if (const auto *ints = std::get_if<std::vector<std::int32_t>>(&item.value)) {
      for (std::size_t n = 1; n < ints->size(); ++n) {
        auto cut = head;
        cut.push_back({std::vector<std::int32_t>(ints->begin(), ints->begin() + static_cast<std::ptrdiff_t>(n))});
        out.push_back(std::move(cut));
      }
    } else if (const auto *floats = std::get_if<std::vector<float>>(&item.value)) {
      for (std::size_t n = 1; n < floats->size(); ++n) {
        auto cut = head;
        cut.push_back({std::vector<float>(floats->begin(), floats->begin() + static_cast<std::ptrdiff_t>(n))});
        out.push_back(std::move(cut));
      }
    } else if (const auto *text = std::get_if<std::string>(&item.value)) {
      if (!text->empty()) {
        auto cut = head;
        cut.push_back({text->substr(0, text->size() / 2)});
        out.push_back(std::move(cut));
      }
    } else if (const auto *block = std::get_if<SavedBlock>(&item.value)) {
      std::vector<SavedItems> inner;
      truncations(block->items, inner);
      for (auto &in : inner) {
        auto cut = head;
        SavedBlock b = *block;
        b.items = std::move(in);
        cut.push_back({std::move(b)});
        out.push_back(std::move(cut));
      }
    }
  }
}

class Damage {
 public:
  explicit Damage(std::uint64_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::int32_t anyInt() {
    static const std::int32_t edges[] = {0,
                                         1,
                                         -1,
                                         2,
                                         255,
                                         256,
                                         65536,
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(),
                                         1000000};
    return below(2) ? edges[below(std::size(edges))] : static_cast<std::int32_t>(rng_());
  }
  float anyFloat() {
    static const float edges[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  1e30f,
                                  -1e30f,
                                  1e-40f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
    return below(2) ? edges[below(std::size(edges))] : std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
  }
  std::string anyText() {
    const int kind = below(4);
    if (kind == 0) return {};
    std::string s(kind == 3 ? 300 + below(2000) : 1 + below(24), 'x');
    for (char &c : s) c = static_cast<char>(kind == 2 ? 1 + below(255) : 'a' + below(26));
    return s;
  }
  // Block ids the saved data uses, so that random blocks are entered as often as passed.
  std::uint32_t anyId(const std::vector<std::uint32_t> &known) {
    if (!known.empty() && below(3)) return known[below(static_cast<int>(known.size()))];
    return static_cast<std::uint32_t>(rng_());
  }

  SavedItems randomItems(const std::vector<std::uint32_t> &ids, int depth) {
    SavedItems items;
    const int n = below(8);
    for (int i = 0; i < n; ++i) items.push_back(randomItem(ids, depth));
    return items;
  }
  SavedItem randomItem(const std::vector<std::uint32_t> &ids, int depth) {
    switch (below(depth > 0 ? 4 : 3)) {
      case 0: {
        std::vector<std::int32_t> v(1 + below(4));
        for (auto &x : v) x = anyInt();
        return {v};
      }
      case 1: {
        std::vector<float> v(1 + below(4));
        for (auto &x : v) x = anyFloat();
        return {v};
      }
      case 2: return {anyText()};
      default: {
        SavedBlock b;
        b.id = anyId(ids);
        b.token = "X";
        b.items = randomItems(ids, depth - 1);
        return {std::move(b)};
      }
    }
  }

  // The saved data with a few of its values changed, items dropped, doubled or swapped.
  SavedItems mutate(SavedItems items, const std::vector<std::uint32_t> &ids) {
    const int edits = 1 + below(3);
    for (int e = 0; e < edits && !items.empty(); ++e) mutateOnce(items, ids);
    return items;
  }

 private:
  void mutateOnce(SavedItems &items, const std::vector<std::uint32_t> &ids) {
    const std::size_t at = static_cast<std::size_t>(below(static_cast<int>(items.size())));
    auto &item = items[at];
    switch (below(5)) {
      case 0: items.erase(items.begin() + static_cast<std::ptrdiff_t>(at)); return;
      case 1: items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item); return;
      case 2: item = randomItem(ids, 2); return;
      case 3:
        if (at + 1 < items.size()) std::swap(items[at], items[at + 1]);
        return;
      default: break;
    }
    if (auto *ints = std::get_if<std::vector<std::int32_t>>(&item.value)) {
      if (!ints->empty()) (*ints)[below(static_cast<int>(ints->size()))] = anyInt();
    } else if (auto *floats = std::get_if<std::vector<float>>(&item.value)) {
      if (!floats->empty()) (*floats)[below(static_cast<int>(floats->size()))] = anyFloat();
    } else if (auto *text = std::get_if<std::string>(&item.value)) {
      *text = anyText();
    } else if (auto *block = std::get_if<SavedBlock>(&item.value)) {
      if (block->items.empty() || !below(4))
        block->id = anyId(ids);
      else
        mutateOnce(block->items, ids);
    }
  }

  std::mt19937_64 rng_;
};

void blockIds(const SavedItems &items, std::vector<std::uint32_t> &ids) {
  for (const auto &i : items)
    if (const auto *b = std::get_if<SavedBlock>(&i.value)) {
      ids.push_back(b->id);
      blockIds(b->items, ids);
    }
}

// Loads each of the cases into a new instance, saves and destroys it. Each case may
// leave behind no more than a plain create and destroy does.
CheckResult loadAll(Session &session, ActiveHandler &h, const std::vector<SavedItems> &cases, const std::string &what) {
  const std::size_t live0 = session.liveObjects().size(), misuse0 = session.misuse().size();
  if (void *plain = session.create(h)) session.destroy(h, plain);
  const std::size_t liveStep = session.liveObjects().size() - live0;
  const std::size_t misuseStep = session.misuse().size() - misuse0;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::size_t live = session.liveObjects().size(), misuse = session.misuse().size();
    void *instance = session.create(h);
    if (!instance) return CheckResult::fail("refused a further instance");
    session.load(h, instance, cases[c]);
    session.save(h, instance);
    session.call(h, instance).describe();
    session.destroy(h, instance);
    if (session.liveObjects().size() - live > liveStep)
      return CheckResult::fail(what + " " + std::to_string(c + 1) + " left behind: " + session.liveObjects().back());
    if (session.misuse().size() - misuse > misuseStep)
      return CheckResult::fail(what + " " + std::to_string(c + 1) + ": " + session.misuse().back());
  }
  return CheckResult::pass(std::to_string(cases.size()) + " " + what + "s");
}

constexpr int kRandomCases = 48;

// FNV-1a: the same number for a name on every build, so a seed means the same cases.
std::uint64_t nameHash(const std::string &name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace

CheckResult checkLoadTruncated(const CheckContext &ctx) {
  return eachHandler(ctx, [](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.save || !h.inst.load) return CheckResult::skip("installed no save or load");
    std::vector<SavedItems> cases;
    truncations(session.save(h, instance), cases);
    return loadAll(session, h, cases, "truncation");
  });
}

CheckResult checkLoadRandom(const CheckContext &ctx) {
  const std::uint64_t seed = ctx.seed;
  CheckResult r = eachHandler(ctx, [seed](Session &session, ActiveHandler &h, void *instance) {
    if (!h.inst.save || !h.inst.load) return CheckResult::skip("installed no save or load");
    const SavedItems saved = session.save(h, instance);
    std::vector<std::uint32_t> ids;
    blockIds(saved, ids);
    // Each server has its own stream of cases from the seed, so adding a server to a
    // module leaves the others' cases as they were.
    Damage damage(seed ^ nameHash(h.server->className + "/" + h.server->serverName));
    std::vector<SavedItems> cases;
    for (int i = 0; i < kRandomCases; ++i)
      cases.push_back(i % 2 ? damage.randomItems(ids, 3) : damage.mutate(saved, ids));
    return loadAll(session, h, cases, "random case");
  });
  r.detail += (r.detail.empty() ? "" : "; ") + std::string("seed ") + std::to_string(seed);
  return r;
}

}  // namespace zq::validate
