#include "json_reader.hpp"

#include <unordered_map>
#include <vector>

namespace zq {

namespace {

using json = nlohmann::ordered_json;

// Builds the value as nlohmann's own reader does, except for how members are added:
// ordered_json's map searches its members at every insert, so an object of n members
// (a vertex map's values by point index) cost n²/2 comparisons to read. Here a member is
// appended, and an object that grows large gets a hash index of its keys for the search
// that keeps a repeated name's last value.
class OrderedBuilder {
 public:
  explicit OrderedBuilder(json &root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string &) { return put(v); }
  bool string(std::string &v) { return put(std::move(v)); }
  bool binary(json::binary_t &v) { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    put(json::object());
    open_.push_back({slot_, {}});
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    put(json::array());
    open_.push_back({slot_, {}});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool key(std::string &name) {
    Open &o = open_.back();
    auto &members = static_cast<json::object_t::Container &>(o.value->get_ref<json::object_t &>());
    if (find(o, members, name) != members.size()) throw RepeatedMember(openPath() + "/" + name);
    if (!o.index.empty() || members.size() == kLinearMembers) {
      if (o.index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) o.index.emplace(members[i].first, i);
      o.index.emplace(name, members.size());
    }
    members.emplace_back(std::move(name), nullptr);
    member_ = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string &, const Exception &e) {
    throw e;
  }

 private:
  // Up to this many members a search is quicker than an index.
  static constexpr std::size_t kLinearMembers = 16;

  struct Open {
    json *value;
    std::unordered_map<std::string, std::size_t> index;
  };

  static std::size_t find(const Open &o, const json::object_t::Container &members, const std::string &name) {
    if (!o.index.empty()) {
      auto it = o.index.find(name);
      return it == o.index.end() ? members.size() : it->second;
    }
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].first == name) return i;
    return members.size();
  }

  // The JSON path of the innermost open value: each open value is the last element or
  // member of the one around it, as values are only added to the innermost.
  std::string openPath() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
      const json &outer = *open_[i].value;
      if (outer.is_array())
        path += "/" + std::to_string(outer.size() - 1);
      else
        path +=
            "/" + static_cast<const json::object_t::Container &>(outer.get_ref<const json::object_t &>()).back().first;
    }
    return path;
  }

  // Stores a value where the reader stands; slot_ is where it went. Elements are only
  // ever added to the innermost open value, so a pointer to an open one stays valid.
  template <class V>
  bool put(V &&v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      slot_ = &root_;
    } else if (open_.back().value->is_array()) {
      auto &elements = open_.back().value->get_ref<json::array_t &>();
      elements.emplace_back(std::forward<V>(v));
      slot_ = &elements.back();
    } else {
      *member_ = json(std::forward<V>(v));
      slot_ = member_;
    }
    return true;
  }

  json &root_;
  std::vector<Open> open_;
  json *member_ = nullptr;
  json *slot_ = nullptr;
};

}  // namespace

nlohmann::ordered_json readOrderedJson(const std::string &text) {
  json root;
  OrderedBuilder builder(root);
  json::sax_parse(text, &builder);
  return root;
}

}  // namespace zq
