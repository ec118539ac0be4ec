// The audio channel through the loaded module: create, describe, evaluate, save, load,
// copy and destroy, on sound files the tests write.
#include <algorithm>
#include <cstring>

#include "speech.hpp"

#include "foreign_load_stream.hpp"
#include "soundrig_fixture.hpp"
#include "zqhost/stream.hpp"

namespace soundrig_test {
namespace {

// Drives the loaded module's channel instances from outside and compares what they return and hold
// with expected numbers. An instance gets its numbers from a stream of floats, its sound from a
// chosen file and its strength from the panel. An evaluation then fetches 32 samples around the
// channel time, weighs them with the kernel, scales the sum and adds the offset and the incoming
// value. Without a wave, the offset and the incoming value are all that is left. Later tests
// follow the same state through save, load and copy, and count open waves to see who owns them.
TEST_F(SoundRigTest, NewInstanceHasTheDefaults) {
  AudioDriverInstance *instance = Create();
  ASSERT_NE(instance, nullptr);
  EXPECT_STREQ(call(instance).describe(), " Scale: 1.00 Speed 1.000000");
  EXPECT_EQ(instance->hostValueA, &host);
  EXPECT_EQ(instance->wave, nullptr);
  EXPECT_STREQ(instance->fileName, "");
  EXPECT_EQ(instance->offset, 0.0);
  EXPECT_EQ(instance->scale, 1.0);
  EXPECT_EQ(instance->speed, 1.0);
  EXPECT_EQ(instance->timeOffset, 0.0);
  EXPECT_EQ(instance->filterStrength, 100.0f);
}

// The text shows the scale with two decimals and the speed with six, so a small scale can vanish
// from it: 0.004 reads as 0.00.
struct DescribeCase {
  double scale;
  double speed;
  const char *text;
};

class DescribeTest : public SoundRigTest, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(DescribeTest, FormatsScaleAndSpeed) {
  const DescribeCase &c = GetParam();
  AudioDriverInstance *instance = Create();
  // The stream holds offset, scale, speed and time offset in that order, so the case's two values
  // go in the second and third places.
  LoadFloats(instance, {0.0f, static_cast<float>(c.scale), static_cast<float>(c.speed), 0.0f});
  EXPECT_STREQ(call(instance).describe(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, DescribeTest,
                         ::testing::Values(DescribeCase{2.5, 0.25, " Scale: 2.50 Speed 0.250000"},
                                           DescribeCase{-1.0, 12.0, " Scale: -1.00 Speed 12.000000"},
                                           DescribeCase{0.004, 0.0, " Scale: 0.00 Speed 0.000000"}));

// A value of 3.0e38 prints with 39 digits before the point. The full text is then 8 + 42
// characters for the scale and 7 + 47 for the speed, 104 in all, which is more than the 99
// characters and terminator the buffer holds.
TEST_F(SoundRigTest, DescriptionStaysInsideItsBufferForHugeValues) {
  AudioDriverInstance *instance = Create();
  const float huge = 3.0e38f;
  LoadFloats(instance, {0.0f, huge, -huge, 0.0f});
  const char *text = call(instance).describe();
  // The text lives in the instance itself, so the returned pointer is the buffer's own address and
  // the next description overwrites it.
  ASSERT_EQ(text, instance->description);
  // The bounded scan stops at the buffer's size if the terminator is missing, so a bad cut fails
  // the check below instead of reading on into the next fields.
  const std::size_t length = strnlen(text, sizeof instance->description);
  EXPECT_EQ(length, sizeof instance->description - 1) << "cut to 99 characters";
  char full[512];
  // A width of 2 with no precision still prints six decimals, which is where the speed's long
  // fraction comes from.
  std::snprintf(full, sizeof full, " Scale: %.2f Speed %2f", static_cast<double>(huge), static_cast<double>(-huge));
  EXPECT_EQ(std::string(text), std::string(full, length)) << "the start of the full text";
  EXPECT_EQ(instance->filterStrength, 100.0f) << "the field after the text is intact";
}

struct NoSoundCase {
  double offset;
  double incoming;
};

class NoSoundTest : public SoundRigTest, public ::testing::WithParamInterface<NoSoundCase> {};

// With no wave the scale has no part in the result. It is set to 3 so that scaling the incoming
// value would show: offset 0.5 with incoming -2 gives -1.5, not -5.5.
TEST_P(NoSoundTest, PassesTheChannelOnPlusTheOffset) {
  const NoSoundCase &c = GetParam();
  AudioDriverInstance *instance = Create();
  LoadFloats(instance, {static_cast<float>(c.offset), 3.0f, 1.0f, 0.0f});
  for (double time : {0.0, 0.5, -2.0, 1e6})
    EXPECT_EQ(Evaluate(instance, time, c.incoming), static_cast<float>(c.offset) + c.incoming);
}

// These values are exact in both float and double, so the sums can be compared without a
// tolerance.
INSTANTIATE_TEST_SUITE_P(Values, NoSoundTest,
                         ::testing::Values(NoSoundCase{0.0, 0.0}, NoSoundCase{0.0, 1.75}, NoSoundCase{0.5, -2.0},
                                           NoSoundCase{-3.25, 10.0}));

// Where the window lands, read from a time-code sound with the kernel off: the result is
// then the level of the window's centre. The sound's level changes from millisecond to
// millisecond, so the window the instance fetched is the library's window at exactly
// one start time.
struct WindowCase {
  const char *name;
  snd::Format format;
  double time;
  float timeOffset;
  // The expected centre is time plus time offset in milliseconds, but never below 10, because the
  // window cannot start before the sound. For example, 0.25 s plus 0.125 s gives 375.
  double centreMs;
};

class WindowTest : public SoundRigTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, CentresTwentyMillisecondsOnTheChannelTime) {
  const WindowCase &c = GetParam();
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, WriteTimeCode("timecode", c.format));
  const ZqXPanelID panel = OpenPanel(instance);
  // Strength 0 leaves a weight of 1 on the centre sample and 0 on the others, so the output can be
  // traced to a single sample.
  xpanel().edit(panel, "Filter Strength", 0.0);
  LoadFloats(instance, {0.0f, 1.0f, 1.0f, c.timeOffset});
  const double out = Evaluate(instance, c.time);
  // The window's 32 samples are 0.625 ms apart from its start, 10 ms before the centre.
  const auto start = static_cast<std::int32_t>(c.centreMs) - 10;
  const std::vector<std::uint8_t> expected = LibraryWindow(instance->fileName, start);
  EXPECT_EQ(std::vector<std::uint8_t>(instance->samples, instance->samples + 32), expected);
  // Guards the comparison above: if neighbouring starts gave equal windows, a match would not
  // prove where the window lies.
  EXPECT_NE(LibraryWindow(instance->fileName, start + 1), expected) << "1 ms later differs";
  // Sample 16 is the centre, since 16 steps of 0.625 ms are the 10 ms between the window's start
  // and the channel time.
  EXPECT_DOUBLE_EQ(out, Level(expected[16]));
}

// The offset is added before the window is placed, so 0.45 s with -0.25 s is centred on 200 ms and
// starts at 190 ms. The AIFF and FLAC cases repeat two placements to show that the file format
// does not move the window.
INSTANTIATE_TEST_SUITE_P(Placement, WindowTest,
                         ::testing::Values(
                             // 5 ms: the window would start at -5 ms; it starts at the sound's start instead.
                             WindowCase{"clampedAtStart", snd::Format::Wav16, 0.005, 0.0f, 10.0},
                             WindowCase{"atZero", snd::Format::Wav16, 0.0, 0.0f, 10.0},
                             WindowCase{"beforeTheSound", snd::Format::Wav16, -1.0, 0.0f, 10.0},
                             WindowCase{"withTimeOffset", snd::Format::Wav16, 0.25, 0.125f, 375.0},
                             WindowCase{"plain", snd::Format::Wav16, 0.6, 0.0f, 600.0},
                             WindowCase{"negativeTimeOffset", snd::Format::Wav16, 0.45, -0.25f, 200.0},
                             WindowCase{"aiff16", snd::Format::Aiff16, 0.25, 0.125f, 375.0},
                             WindowCase{"flac16", snd::Format::Flac16, 0.6, 0.0f, 600.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A time of 1e7 s is 1e10 ms, beyond the 2147483647 a 32-bit count can hold. Converting such a
// value, an infinity or a NaN straight to an integer is undefined in C++, so these times need a
// limit before the conversion.
TEST_F(SoundRigTest, TimesPastAnyMillisecondCountReadSilence) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, WriteTimeCode("timecode"));
  const double atStart = Evaluate(instance, 0.0, 0.5);
  // The incoming value alone would be 0.5. Unless the start of the sound differs from that, the
  // loops below could not tell silence from the start.
  ASSERT_NE(atStart, 0.5) << "the time code is not silent at its start";
  // Past the end of the sound every sample is silence; a NaN or negative infinite time
  // reads the start of the sound.
  for (double time : {1e7, 1e12, static_cast<double>(INFINITY)}) EXPECT_EQ(Evaluate(instance, time, 0.5), 0.5) << time;
  for (double time : {static_cast<double>(NAN), -static_cast<double>(INFINITY)})
    EXPECT_EQ(Evaluate(instance, time, 0.5), atStart) << time;
}

class StrengthTest : public SoundRigTest, public ::testing::WithParamInterface<float> {};

// Zero and negative strengths count the centre sample alone.
TEST_P(StrengthTest, NonPositiveStrengthCountsTheCentreAlone) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, WriteTimeCode("timecode"));
  const ZqXPanelID panel = OpenPanel(instance);
  xpanel().edit(panel, "Filter Strength", static_cast<double>(GetParam()));
  // Offset, scale and incoming value are all nonzero and different, so the expected sum also fixes
  // that the scale applies to the sound alone.
  LoadFloats(instance, {0.25f, 2.0f, 1.0f, 0.0f});
  // Centre at 450 ms, where the level climbs: the neighbours differ from it.
  const double out = Evaluate(instance, 0.45, 1.0);
  // The window starts 10 ms before the centre, so a time of 450 ms needs the library's window from
  // 440 ms.
  const std::vector<std::uint8_t> window = LibraryWindow(instance->fileName, 440);
  ASSERT_LT(window[15], window[16]);
  ASSERT_LT(window[16], window[17]);
  EXPECT_DOUBLE_EQ(out, 2.0 * Level(window[16]) + 0.25 + 1.0);
}

// Negative zero compares equal to zero, so it has to take the same path as zero although its sign
// bit is set.
INSTANTIATE_TEST_SUITE_P(Strengths, StrengthTest, ::testing::Values(-5.0f, 0.0f, -0.0f));

// Silence is the byte 128, whose level is 0, so the sum is exactly 0 for finite weights. An
// infinite or NaN weight would turn it into NaN and fail, which is why the extreme strengths are
// in the list.
TEST_F(SoundRigTest, SilenceGivesZeroWhateverTheStrength) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, Write("silence", {snd::Format::Wav16, 8000, 1, 1.0}, snd::Silence()));
  const ZqXPanelID panel = OpenPanel(instance);
  for (double strength : {-5.0, 0.0, 0.5, 100.0, 1e6, 1e30, static_cast<double>(INFINITY)}) {
    xpanel().edit(panel, "Filter Strength", strength);
    // The times put the window at the clamped start, inside the sound, and from 980 to 1000 ms.
    for (double time : {0.0, 0.3, 0.99}) {
      EXPECT_EQ(Evaluate(instance, time, 0.0), 0.0) << strength << " at " << time;
      for (std::uint8_t s : instance->samples) ASSERT_EQ(s, 128);
    }
  }
}

TEST_F(SoundRigTest, FullScaleGivesItsTopLevelWithTheDefaultKernel) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, Write("full", {snd::Format::Wav16, 8000, 1, 1.0}, snd::FullScale()));
  // Choosing a sound opens it but reads no samples; the evaluation fetches the window.
  for (std::uint8_t s : instance->samples) ASSERT_EQ(s, 0) << "nothing fetched yet";
  const double out = Evaluate(instance, 0.5);
  for (std::uint8_t s : instance->samples) ASSERT_EQ(s, 255);
  // The weights sum to 1 within their single-precision rounding.
  EXPECT_NEAR(out, 127.0 / 128.0, 16 * 6e-8);
}

// A sine, smoothed: the result is the kernel applied to the window the library serves.
TEST_F(SoundRigTest, SmoothsTheWindowWithTheKernel) {
  AudioDriverInstance *instance = Create();
  const auto path = Write("sine", {snd::Format::Wav16, 44100, 1, 1.0}, snd::Sine(50.0, 0.8));
  ChooseSound(instance, path);
  LoadFloats(instance, {0.125f, -1.5f, 1.0f, 0.0f});
  for (double time : {0.0123, 0.25, 0.5004, 0.777}) {
    const double out = Evaluate(instance, time, 2.0);
    const std::uint8_t *s = instance->samples;
    const float *w = instance->weights;
    // The kernel is symmetric, so 16 weights cover 31 samples: weight 0 goes to sample 16 and
    // weight i to samples 16 - i and 16 + i. Sample 0 is fetched but has no weight.
    double a = w[0] * Level(s[16]);
    for (int i = 1; i < 16; ++i) a = a + w[i] * Level(s[16 - i]) + w[i] * Level(s[16 + i]);
    EXPECT_NEAR(out, -1.5 * a + 0.125 + 2.0, 1e-12) << time;
    // The window is the library's, for the same placement.
    AudioWave *own = AudioOpenWave(0, nullptr, path.c_str());
    ASSERT_NE(own, nullptr);
    std::uint8_t window[32];
    float m = 1.0f;
    // The start is cut to whole milliseconds after the 10 ms are taken off: 0.0123 s gives 12.3 -
    // 10 = 2.3, so the window starts at 2 ms.
    const auto start = static_cast<std::int32_t>(time * 1000.0 - 10.0);
    own->sampleRange(own, start, start + 20, 32, window, &m);
    own->close(own);
    EXPECT_EQ(std::memcmp(window, instance->samples, 32), 0) << time;
  }
}

// A sound that starts after silence: nothing before it, its level after it (a steady
// 0.5 reads 218), and a steady rise across its start.
TEST_F(SoundRigTest, ASoundStartingAfterSilenceRisesAcrossItsStart) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, Write("step", {snd::Format::Wav16, 8000, 1, 1.0}, snd::Step(0.5, 0.0, 0.5)));
  // The window runs from 290 to 310 ms, wholly before the sound begins at 500 ms. At 0.7 s it lies
  // wholly after it, so every weighted sample has the same level.
  EXPECT_EQ(Evaluate(instance, 0.3), 0.0);
  EXPECT_NEAR(Evaluate(instance, 0.7), Level(218), 1e-6);
  // Approaching the start the result rises steadily.
  double last = -1.0;
  // The window first reaches the start of the sound at 490 ms and has passed it at 510 ms, so the
  // loop covers the whole rise with some margin on both sides.
  for (double t = 0.48; t <= 0.52; t += 0.001) {
    const double out = Evaluate(instance, t);
    EXPECT_GE(out, last - 1e-12) << t;
    last = out;
  }
}

// Speech drives the channel: it rises within every word and falls back in every pause,
// whatever the smoothing. The words and pauses are found from the recording itself.
class SpeechTest : public SoundRigTest, public ::testing::WithParamInterface<float> {};

TEST_P(SpeechTest, RisesInTheWordsAndFallsBackInThePauses) {
  const snd::SpeechParts parts = snd::FindWordsAndPauses(ZQ_TEST_SPEECH);
  // Without enough words and pauses the loops below would pass while checking little or nothing.
  ASSERT_GE(parts.words.size(), 4u);
  ASSERT_GE(parts.pauses.size(), 3u);
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, ZQ_TEST_SPEECH);
  const ZqXPanelID panel = OpenPanel(instance);
  xpanel().edit(panel, "Filter Strength", static_cast<double>(GetParam()));
  // The strength and its kernel are kept in the instance, so they outlast the panel that set them.
  xpanel().destroy(panel);
  for (const snd::Stretch &word : parts.words) {
    double highest = 0.0;
    double sum = 0.0;
    int count = 0;
    // The step of 5 ms is a quarter of the window's 20 ms, so neighbouring windows overlap and no
    // part of the word is skipped.
    for (double t = word.start; t <= word.end; t += 0.005, ++count) {
      const double out = Evaluate(instance, t);
      highest = std::max(highest, out);
      sum += out;
    }
    EXPECT_GT(highest, 0.15) << "word at " << word.start << " s";
    EXPECT_GT(sum / count, 0.05) << "word at " << word.start << " s";
  }
  for (const snd::Stretch &pause : parts.pauses) {
    for (double t = pause.start; t <= pause.end; t += 0.005) {
      EXPECT_LT(Evaluate(instance, t), 0.02) << "pause at " << t << " s";
    }
  }
}

// Test names must be unique and free of points, so the strength is cut to an integer. Two
// strengths with the same whole part would clash.
INSTANTIATE_TEST_SUITE_P(Strengths, SpeechTest, ::testing::Values(0.0f, 100.0f, 1000.0f),
                         [](const auto &info) { return "strength" + std::to_string(static_cast<int>(info.param)); });

// The file name and strength are not in the stream, even with a sound chosen: it holds four items
// of one float each, not one item of four.
TEST_F(SoundRigTest, SavesFourFloatsInOrder) {
  AudioDriverInstance *instance = Create();
  ChooseSound(instance, WriteTimeCode("timecode"));
  LoadFloats(instance, {0.5f, 2.0f, 3.0f, 0.125f});
  // The fields are doubles but are saved as floats, so 0.1 comes back as 0.1f, which is a slightly
  // different number.
  instance->offset = 0.1;  // a double that single precision rounds
  zq::StreamWriter writer;
  EXPECT_EQ(call(instance).save(writer.record()), nullptr);
  const zq::SavedItems items = writer.take();
  ASSERT_EQ(items.size(), 4u);
  const float expected[] = {0.1f, 2.0f, 3.0f, 0.125f};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto *floats = std::get_if<std::vector<float>>(&items[i].value);
    ASSERT_NE(floats, nullptr) << i;
    ASSERT_EQ(floats->size(), 1u);
    EXPECT_EQ((*floats)[0], expected[i]) << i;
  }
}

TEST_F(SoundRigTest, LoadsFourFloatsAndLeavesNameAndStrength) {
  AudioDriverInstance *source = Create();
  LoadFloats(source, {-0.75f, 4.0f, 0.5f, 0.25f});
  zq::StreamWriter writer;
  call(source).save(writer.record());
  const zq::SavedItems items = writer.take();

  AudioDriverInstance *target = Create();
  const auto path = WriteTimeCode("timecode");
  ChooseSound(target, path);
  const ZqXPanelID panel = OpenPanel(target);
  // A strength other than the default 100 shows that loading neither resets it nor rebuilds the
  // kernel from the default.
  xpanel().edit(panel, "Filter Strength", 7.5);
  float weights[16];
  std::memcpy(weights, target->weights, sizeof weights);

  zq::StreamReader reader(items);
  EXPECT_EQ(call(target).load(reader.record()), nullptr);
  // The load has read all four items, leaving nothing for whatever would follow in the same
  // stream.
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(target->offset, -0.75);
  EXPECT_EQ(target->scale, 4.0);
  EXPECT_EQ(target->speed, 0.5);
  EXPECT_EQ(target->timeOffset, 0.25);
  EXPECT_STREQ(target->fileName, path.c_str());
  EXPECT_EQ(target->filterStrength, 7.5f);
  EXPECT_EQ(std::memcmp(weights, target->weights, sizeof weights), 0);
}

// A stream that ends early leaves the fields it does not hold as they were.
TEST_F(SoundRigTest, ShortStreamLeavesTheMissingFields) {
  AudioDriverInstance *instance = Create();
  LoadFloats(instance, {0.5f, 2.0f});
  EXPECT_EQ(instance->offset, 0.5);
  EXPECT_EQ(instance->scale, 2.0);
  EXPECT_EQ(instance->speed, 1.0);
  EXPECT_EQ(instance->timeOffset, 0.0);
  // Items of the wrong type count as missing: a string and an integer where floats are expected
  // leave the fields alone.
  zq::SavedItems notFloats{{std::string("text")}, {std::vector<std::int32_t>{7}}};
  zq::StreamReader reader(notFloats);
  call(instance).load(reader.record());
  EXPECT_EQ(instance->offset, 0.5);
  EXPECT_EQ(instance->scale, 2.0);
}

// Another host's load stream, whose reads give back a value of its own (a count, 0 for
// success, -1): the four floats load all the same, and a stream that ends early leaves
// the fields it does not hold.
class SoundRigForeignLoad : public SoundRigTest, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  // Puts each value in an item of its own, as the save does, and has the stream's reads return the
  // test's parameter.
  void LoadForeign(void *instance, std::vector<float> values) {
    zq::SavedItems items;
    for (float v : values) items.push_back({std::vector<float>{v}});
    zq::test::ForeignLoadStream stream(items, GetParam(), zq::test::FindMiss::PassesOver);
    EXPECT_EQ(call(instance).load(stream.record()), nullptr);
  }
  static std::vector<double> Fields(const AudioDriverInstance *d) {
    return {d->offset, d->scale, d->speed, d->timeOffset};
  }
};

// The expectations are the same for all three return values, so the load cannot use that value to
// decide whether a float arrived. The loads run on one instance, so fields missing from a later
// stream must keep what an earlier one set.
TEST_P(SoundRigForeignLoad, LoadsTheSameFloatsWhateverTheReadsGive) {
  AudioDriverInstance *instance = Create();
  LoadForeign(instance, {-0.75f, 4.0f, 0.5f, 0.25f});
  EXPECT_EQ(Fields(instance), (std::vector<double>{-0.75, 4.0, 0.5, 0.25}));
  LoadForeign(instance, {1.5f, -2.0f});
  EXPECT_EQ(Fields(instance), (std::vector<double>{1.5, -2.0, 0.5, 0.25})) << "the last two kept";
  LoadForeign(instance, {});
  EXPECT_EQ(Fields(instance), (std::vector<double>{1.5, -2.0, 0.5, 0.25}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, SoundRigForeignLoad, ::testing::Values(4, 0, -1));

TEST_F(SoundRigTest, CopyOpensItsOwnWaveAndOutlivesTheSource) {
  AudioDriverInstance *source = Create();
  ChooseSound(source, WriteTimeCode("timecode"));
  LoadFloats(source, {0.5f, 2.0f, 3.0f, 0.125f});
  const ZqXPanelID panel = OpenPanel(source);
  xpanel().edit(panel, "Filter Strength", 12.0);
  xpanel().destroy(panel);
  const double expected = Evaluate(source, 0.3);
  ASSERT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);

  AudioDriverInstance *copy = Create();
  EXPECT_EQ(call(copy).copyFrom(call(source)), nullptr);
  // The copy takes over the file name, numbers and weights but not the wave pointer. Sharing the
  // pointer would leave two owners, and the wave would be closed twice.
  EXPECT_EQ(copy->wave, nullptr) << "no wave until the first evaluation";
  EXPECT_NE(source->wave, nullptr);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_STREQ(copy->fileName, source->fileName);
  EXPECT_EQ(copy->filterStrength, 12.0f);
  EXPECT_EQ(std::memcmp(copy->weights, source->weights, sizeof copy->weights), 0);
  EXPECT_STREQ(call(copy).describe(), " Scale: 2.00 Speed 3.000000");

  Destroy(source);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 0u);
  // The copy opens the file by its name here, after the source and its wave are gone. Same
  // samples, weights and numbers give exactly the same result.
  EXPECT_EQ(Evaluate(copy, 0.3), expected);
  ASSERT_NE(copy->wave, nullptr);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
}

TEST_F(SoundRigTest, CopyOntoAnInstanceWithASoundClosesItsWave) {
  AudioDriverInstance *a = Create();
  AudioDriverInstance *b = Create();
  ChooseSound(a, WriteTimeCode("a"));
  ChooseSound(b, WriteTimeCode("b"));
  ASSERT_EQ(zqaudio3::inspect::LiveWaveCount(), 2u);
  // The target's old wave is closed, and the source's is neither shared nor reopened, so the count
  // falls from two to one.
  call(b).copyFrom(call(a));
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_STREQ(b->fileName, a->fileName);
  // A copy onto itself changes nothing and closes nothing.
  AudioWave *wave = a->wave;
  // Source and target are the same object here, so closing the target's wave as in an ordinary
  // copy would close the one to be kept.
  call(a).copyFrom(call(a));
  EXPECT_EQ(a->wave, wave);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_TRUE(zqaudio3::inspect::Violations().empty());
}

TEST_F(SoundRigTest, AFileThatCannotBeOpenedIsTriedAgainAtEveryEvaluation) {
  AudioDriverInstance *source = Create();
  const auto path = WriteTimeCode("timecode");
  ChooseSound(source, path);
  AudioDriverInstance *copy = Create();
  call(copy).copyFrom(call(source));
  Destroy(source);
  const auto moved = dir_ / "moved.wav";
  std::filesystem::rename(path, moved);
  LoadFloats(copy, {0.5f, 1.0f, 1.0f, 0.0f});
  // With the file moved away the copy has no wave, and the result is offset 0.5 plus incoming 1.0.
  // The second call shows that a failed open is harmless to repeat.
  EXPECT_EQ(Evaluate(copy, 0.6, 1.0), 1.5);
  EXPECT_EQ(Evaluate(copy, 0.6, 1.0), 1.5);
  EXPECT_EQ(copy->wave, nullptr);
  std::filesystem::rename(moved, path);
  // The failure is not remembered, so the next evaluation after the file returns opens it without
  // any new choice of sound.
  EXPECT_NE(Evaluate(copy, 0.6, 1.0), 1.5);
  EXPECT_NE(copy->wave, nullptr);
}

TEST_F(SoundRigTest, DestroyOfNullDoesNothing) {
  ASSERT_EQ(ActivateHandler(), ZQ_ACTIVATE_READY);
  inst.destroy(nullptr);  // raw, deliberately malformed: no instance
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 0u);
}

}  // namespace
}  // namespace soundrig_test
