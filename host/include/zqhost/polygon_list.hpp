// A mesh's polygons, each a list of point indices (counter-clockwise), kept flat: every
// polygon's corners one after another in one array. A mesh of triangles alone (every
// glTF mesh) keeps nothing else, 12 bytes a triangle; once a polygon of another size
// comes, where each polygon starts is kept beside. A vector per polygon took 56 bytes
// and an allocation a triangle, most of a big mesh's memory and reading time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace zq {

class PolygonList {
 public:
  using Polygon = std::span<const std::uint32_t>;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Polygon;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Polygon;
    iterator() = default;
    iterator(const PolygonList *list, std::size_t at) : list_(list), at_(at) {}
    Polygon operator*() const { return (*list_)[at_]; }
    iterator &operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const iterator &other) const { return at_ == other.at_; }

   private:
    const PolygonList *list_ = nullptr;
    std::size_t at_ = 0;
  };
  using const_iterator = iterator;
  using value_type = Polygon;

  PolygonList() = default;
  PolygonList(std::initializer_list<std::initializer_list<std::uint32_t>> polygons) {
    for (const auto &p : polygons) push_back(p);
  }

  std::size_t size() const { return starts_.empty() ? corners_.size() / 3 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  Polygon operator[](std::size_t p) const {
    if (starts_.empty()) return {corners_.data() + 3 * p, 3};
    return {corners_.data() + starts_[p], starts_[p + 1] - starts_[p]};
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Every polygon's corners, one polygon after another.
  std::span<const std::uint32_t> corners() const { return corners_; }

  void push_back(Polygon corners) {
    if (starts_.empty() && corners.size() != 3) {  // the first polygon that is not a triangle
      const std::size_t triangles = corners_.size() / 3;
      starts_.reserve(triangles + 2);
      for (std::size_t t = 0; t <= triangles; ++t) starts_.push_back(3 * t);
    }
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    if (!starts_.empty()) starts_.push_back(corners_.size());
  }
  void push_back(std::initializer_list<std::uint32_t> corners) { push_back(Polygon(corners.begin(), corners.size())); }
  void pushTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    corners_.insert(corners_.end(), {a, b, c});
    if (!starts_.empty()) starts_.push_back(corners_.size());
  }
  // `triangles` more triangles at the end, whose corners (3 a triangle, in order) the
  // caller writes into the span given: a reader making many at once.
  std::span<std::uint32_t> appendTriangles(std::size_t triangles) {
    const std::size_t at = corners_.size();
    corners_.resize(at + 3 * triangles);
    for (std::size_t t = 1; !starts_.empty() && t <= triangles; ++t) starts_.push_back(at + 3 * t);
    return {corners_.data() + at, 3 * triangles};
  }
  // Room for `polygons` more polygons of `corners` corners in all, growing as a vector
  // grows: a file of many small parts reserving for each in turn copies its list a few
  // times, not once a part.
  void reserve(std::size_t polygons, std::size_t corners) {
    roomFor(corners_, corners);
    if (!starts_.empty()) roomFor(starts_, polygons);
  }
  void clear() {
    corners_.clear();
    starts_.clear();
  }

  // The same polygons are always kept the same way, so comparing what is kept compares them.
  bool operator==(const PolygonList &) const = default;

 private:
  template <class T>
  static void roomFor(std::vector<T> &v, std::size_t more) {
    if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
  }

  std::vector<std::uint32_t> corners_;
  std::vector<std::size_t> starts_;  // empty while every polygon is a triangle; else one more than polygons
};

}  // namespace zq
