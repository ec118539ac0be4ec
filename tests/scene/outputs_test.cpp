// The run's output files: complete or absent, and safe whatever the scene's names hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/outputs.hpp"

namespace {

std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Outputs, FilesAreWrittenWholeOrNotAtAll) {
  auto dir = zq::test::scratchDir("outputs");
  zq::writeFileAtomically(dir / "a.txt", "complete\n");
  EXPECT_EQ(slurp(dir / "a.txt"), "complete\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt.part"));
  EXPECT_THROW(zq::writeFileAtomically(dir / "missing-folder" / "b.txt", "x"), zq::HostError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST(Outputs, ObjHoldsEveryPointExactlyAndFacesFromOne) {
  const std::vector<std::array<double, 3>> pts = {{0.1, -2, 3}, {1e-300, 0, 0}, {0, 1, 0}};
  const std::vector<std::vector<std::uint32_t>> faces = {{0, 1, 2}};
  const std::string obj = zq::objText("Face\nv 9 9 9", pts, faces);
  EXPECT_NE(obj.find("o Face_v 9 9 9\n"), std::string::npos) << "a name cannot start a line";
  // Every coordinate reads back as the same double.
  std::istringstream lines(obj);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream v(line.substr(2));
    std::array<double, 3> p{};
    v >> p[0] >> p[1] >> p[2];
    ASSERT_LT(n, pts.size());
    EXPECT_EQ(p, pts[n]) << line;
    ++n;
  }
  EXPECT_EQ(n, pts.size());
  EXPECT_NE(obj.find("f 1 2 3\n"), std::string::npos);
}

TEST(Outputs, CsvAndSvgQuoteWhatTheNamesHold) {
  const std::vector<std::int32_t> frames = {0, 1, 2};
  const std::vector<zq::ChannelSeries> series = {{"Key.Intensity", {0.5, 0.75, 1.0}},
                                                 {"a,\"b\"", {1, 1, 1}},
                                                 {"<script>", {0, 1, 0}}};
  const std::string csv = zq::channelCsv(frames, series);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "frame,Key.Intensity,\"a,\"\"b\"\"\",<script>");
  EXPECT_NE(csv.find("\n1,0.75,1,1\n"), std::string::npos);
  const std::string svg = zq::channelSvg(frames, series);
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
}

}  // namespace
