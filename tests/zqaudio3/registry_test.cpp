// The registry of open waves: counting, misuse reported instead of crashing, and waves
// left open when the library shuts down.
#include <vector>

#include "audio_test.hpp"

namespace zqaudio3::testing {
namespace {

using inspect::ViolationKind;

// Two steady sounds with different levels let a window show which wave was read: full scale reads
// 255, and 0.25 reads 128 + round(127 * 0.25 * sqrt 2) = 128 + 45 = 173. Tests that end with
// violations on record set expectViolations_ before causing them.
class RegistryTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    a_ = Write("a", {Format::Wav16, 8000, 1, 0.25}, FullScale());
    b_ = Write("b", {Format::Flac16, 8000, 1, 0.25}, Constant(0.25));
  }
  std::filesystem::path a_;
  std::filesystem::path b_;
};

TEST_F(RegistryTest, OpenWavesAreCountedAndNamedInOpenOrder) {
  // The file names are opened in the order b, a, b, so a list sorted by name, or one that merged
  // two waves of one file, would not match.
  WavePtr second = Open(b_);
  WavePtr first = Open(a_);
  WavePtr third = Open(b_);
  EXPECT_EQ(inspect::LiveWaveCount(), 3u);
  EXPECT_EQ(inspect::LiveWaveNames(), (std::vector<std::string>{b_.string(), a_.string(), b_.string()}));
  first.reset();
  EXPECT_EQ(inspect::LiveWaveNames(), (std::vector<std::string>{b_.string(), b_.string()}));
  second.reset();
  third.reset();
  EXPECT_EQ(inspect::LiveWaveCount(), 0u);
}

TEST_F(RegistryTest, AClosedWaveIsNoLongerInspectable) {
  // Held as a raw pointer because the test closes it by hand; a WavePtr would close it a second
  // time at the end of the scope.
  AudioWave *wave = AudioOpenWave(0, nullptr, a_.c_str());
  ASSERT_NE(wave, nullptr);
  EXPECT_TRUE(inspect::Inspect(wave).has_value());
  wave->close(wave);
  // Asking about a closed wave is an allowed question: the answer is empty and no violation is
  // recorded.
  EXPECT_FALSE(inspect::Inspect(wave).has_value());
  EXPECT_TRUE(inspect::Violations().empty());
}

TEST_F(RegistryTest, ClosingTwiceIsReportedAndHarmless) {
  expectViolations_ = true;
  AudioWave *wave = AudioOpenWave(0, nullptr, a_.c_str());
  // A second wave stays open across both closes, to show below that the extra close neither
  // removes it from the registry nor disturbs its samples.
  WavePtr other = Open(b_);
  ASSERT_NE(wave, nullptr);
  wave->close(wave);
  // The call is read from the closed record itself, so a record must stay readable, with its
  // operations in place, after its wave is closed.
  wave->close(wave);

  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::ClosedTwice);
  EXPECT_EQ(violations[0].call, "close");
  // The file name must outlive the close, or the report could not say which wave was misused.
  EXPECT_EQ(violations[0].fileName, a_.string());
  EXPECT_NE(violations[0].message.find(a_.string()), std::string::npos) << violations[0].message;
  EXPECT_EQ(inspect::LiveWaveNames(), std::vector<std::string>{b_.string()});
  EXPECT_EQ(Window(other.get(), 100, 120)[0], 173);
}

TEST_F(RegistryTest, SamplingAClosedWaveIsReportedAndWritesNothing) {
  expectViolations_ = true;
  AudioWave *wave = AudioOpenWave(0, nullptr, a_.c_str());
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(Window(wave, 0, 20)[0], 255);  // and the library remembers it as the last one
  wave->close(wave);

  // Filled with a marker value, so that even a single element written by the refused call would
  // show.
  std::vector<std::uint8_t> buffer(32, kUntouched);
  float multiplier = 1.0f;
  EXPECT_EQ(wave->sampleRange(wave, 0, 20, 32, buffer.data(), &multiplier), 0);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, kUntouched));
  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::UsedAfterClose);
  EXPECT_EQ(violations[0].call, "sample range");
  EXPECT_EQ(violations[0].fileName, a_.string());
}

// A record that looks like a wave (it carries the library's own operations) but was
// never handed out, and a null one: neither is touched, both are reported.
TEST_F(RegistryTest, APointerThatIsNoWaveIsReported) {
  expectViolations_ = true;
  WavePtr real = Open(a_);
  ASSERT_NE(real, nullptr);
  // The copy has the same contents at another address, so a wave has to be recognised by its
  // address and not by what its record holds.
  AudioWave copy = *real;
  std::vector<std::uint8_t> buffer(32, kUntouched);
  EXPECT_EQ(copy.sampleRange(&copy, 0, 20, 32, buffer.data(), nullptr), 0);
  copy.close(&copy);
  // The operation is borrowed from a real wave, but only the argument counts: real is still open
  // and readable at the end.
  real->close(nullptr);

  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 3u);
  for (const auto &violation : violations) {
    EXPECT_EQ(violation.kind, ViolationKind::NotAWave) << violation.message;
    // No registered wave stands behind these pointers, so there is no file name to give.
    EXPECT_TRUE(violation.fileName.empty());
  }
  EXPECT_EQ(violations[0].call, "sample range");
  EXPECT_EQ(violations[1].call, "close");
  EXPECT_NE(violations[2].message.find("null"), std::string::npos) << violations[2].message;
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, kUntouched));
  EXPECT_EQ(inspect::LiveWaveCount(), 1u);
  EXPECT_EQ(Window(real.get(), 0, 20)[0], 255);
}

// A closed wave's record is not handed out again while it is remembered, so a stale
// pointer is recognised even after many waves have come and gone since.
TEST_F(RegistryTest, AStalePointerIsRecognisedAfterLaterWaves) {
  expectViolations_ = true;
  AudioWave *stale = AudioOpenWave(0, nullptr, a_.c_str());
  ASSERT_NE(stale, nullptr);
  stale->close(stale);
  std::vector<WavePtr> later;
  for (int i = 0; i < 50; ++i) {
    later.push_back(Open(b_));
    ASSERT_NE(later.back().get(), stale);
    // Even rounds close their wave at once and odd rounds keep it, so 25 of the 50 stay open, and
    // 25 more closed records pile up after the stale one.
    if (i % 2 == 0) {
      later.pop_back();
    }
  }
  stale->close(stale);
  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].kind, ViolationKind::ClosedTwice);
  EXPECT_EQ(violations[0].fileName, a_.string());
  EXPECT_EQ(inspect::LiveWaveCount(), 25u);
}

TEST_F(RegistryTest, WavesLeftOpenAtShutDownAreReportedAndReleased) {
  expectViolations_ = true;
  AudioWave *first = AudioOpenWave(0, nullptr, a_.c_str());
  AudioWave *closed = AudioOpenWave(0, nullptr, b_.c_str());
  AudioWave *second = AudioOpenWave(0, nullptr, b_.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(second, nullptr);
  // Closed properly before the shutdown, so it must be missing from the report: two violations, in
  // open order, and not three.
  closed->close(closed);
  AudioShutDown();

  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0].kind, ViolationKind::LeftOpen);
  EXPECT_EQ(violations[0].call, "AudioShutDown");
  EXPECT_EQ(violations[0].fileName, a_.string());
  EXPECT_EQ(violations[1].kind, ViolationKind::LeftOpen);
  EXPECT_EQ(violations[1].fileName, b_.string());
  EXPECT_EQ(inspect::LiveWaveCount(), 0u);
  EXPECT_EQ(inspect::ShutDownCount(), 1u);

  // A late close of a released wave is reported, not followed.
  first->close(first);
  // The earlier two violations survive the shutdown and the new one is appended. Being released by
  // the shutdown counts as the first close, so a single close by the caller is already
  // ClosedTwice; the message tells the two cases apart.
  ASSERT_EQ(inspect::Violations().size(), 3u);
  EXPECT_EQ(inspect::Violations()[2].kind, ViolationKind::ClosedTwice);
  EXPECT_EQ(inspect::Violations()[2].fileName, a_.string());
  EXPECT_NE(inspect::Violations()[2].message.find("released by AudioShutDown"), std::string::npos)
      << inspect::Violations()[2].message;
}

TEST_F(RegistryTest, ACleanShutDownReportsNothingAndTheLibraryStartsAgain) {
  {
    // The inner scope closes the wave before the shutdown, which would otherwise report it as left
    // open.
    WavePtr wave = Open(a_);
    ASSERT_NE(wave, nullptr);
  }
  AudioShutDown();
  EXPECT_TRUE(inspect::Violations().empty());
  EXPECT_EQ(AudioStartUp(), 1);
  // The count runs on across a shutdown: one start-up came before this test's body, and this is
  // the second.
  EXPECT_EQ(inspect::StartUpCount(), 2u);
  WavePtr again = Open(b_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Window(again.get(), 100, 120)[0], 173);
}

TEST_F(RegistryTest, ResetForgetsEverything) {
  AudioWave *open = AudioOpenWave(0, nullptr, a_.c_str());
  ASSERT_NE(open, nullptr);
  open->close(open);
  // This second close supplies the one violation expected below; the shutdown adds none, as
  // nothing is open by then.
  open->close(open);
  AudioShutDown();
  ASSERT_EQ(inspect::Violations().size(), 1u);
  // Left open on purpose, so that Reset has a live wave to release as well as a violation and
  // counts to clear.
  ASSERT_NE(AudioOpenWave(0, nullptr, b_.c_str()), nullptr);

  inspect::Reset();
  EXPECT_TRUE(inspect::Violations().empty());
  EXPECT_EQ(inspect::LiveWaveCount(), 0u);
  EXPECT_EQ(inspect::StartUpCount(), 0u);
  EXPECT_EQ(inspect::ShutDownCount(), 0u);
}

TEST_F(RegistryTest, AWaveReleasedByResetIsReportedWhenUsedLater) {
  expectViolations_ = true;
  AudioWave *wave = AudioOpenWave(0, nullptr, a_.c_str());
  ASSERT_NE(wave, nullptr);
  // Reset releases the wave but still remembers its record, so both later calls are recognised. It
  // leaves no LeftOpen entry of its own, hence two violations and not three.
  inspect::Reset();
  std::vector<std::uint8_t> buffer(32, kUntouched);
  EXPECT_EQ(wave->sampleRange(wave, 0, 20, 32, buffer.data(), nullptr), 0);
  wave->close(wave);
  const auto violations = inspect::Violations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0].kind, ViolationKind::UsedAfterClose);
  EXPECT_EQ(violations[1].kind, ViolationKind::ClosedTwice);
  EXPECT_NE(violations[1].message.find("released by Reset"), std::string::npos) << violations[1].message;
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, kUntouched));
}

}  // namespace
}  // namespace zqaudio3::testing
