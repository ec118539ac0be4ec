// The "Audio Channel" panel through the host's value panel: what it shows, what each
// edit does to the instance, the name change rules, and "Load Audio" with a scripted file
// request.
#include <cstring>

#include "soundrig_fixture.hpp"

namespace soundrig_test {
namespace {

// Works the channel's panel as a user or host would and checks the shown values, the instance's
// fields, the open waves and the notices the host receives. The fixture makes one instance with
// its panel, and a derived fixture adds two sound files to switch between. An edit goes through
// the panel's set call to the instance, and a change of sound can also come from a file request
// whose answer is queued before the button is pressed. The last test mixes these paths with copy,
// evaluation and destroy to check who owns each wave.
class PanelTest : public SoundRigTest {
 protected:
  void SetUp() override {
    SoundRigTest::SetUp();
    instance = Create();
    panel = OpenPanel(instance);
    // Notices from the setup are dropped, so the counts in the tests start from zero. The base
    // setup has to run first, because it provides the host.
    host.updates().clear();
  }
  // The file request record Load Audio filled, as the host saw it.
  const zq::FileRequestSeen &LastRequest() { return files().requests().back(); }

  AudioDriverInstance *instance = nullptr;
  ZqXPanelID panel = nullptr;
};

TEST_F(PanelTest, ShowsTheInstance) {
  EXPECT_EQ(xpanel().title(panel), "Audio Channel");
  const auto controls = xpanel().controls(panel);
  ASSERT_EQ(controls.size(), 5u);
  struct Want {
    std::uint32_t id;
    const char *label;
    const char *type;
    const char *dataType;
    zq::XValue value;
  };
  // The controls are listed in display order, not in order of their ids: 0x8005 stands before
  // 0x8003. The button carries no value of its own, so its entry is empty.
  const Want want[] = {
      {0x8001, "Offset", "float", "float", 0.0},
      {0x8002, "Scale", "float", "float", 1.0},
      {0x8005, "Filter Strength", "float", "float", 100.0},
      {0x8003, "Load Audio", "vButton", "", {}},
      {0x8004, "Name", "string", "string", std::string()},
  };
  // The size was asserted above, so the five indexes are valid here.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(controls[i].id, want[i].id) << i;
    EXPECT_EQ(controls[i].label, want[i].label) << i;
    EXPECT_EQ(controls[i].type, want[i].type) << i;
    EXPECT_EQ(controls[i].dataType, want[i].dataType) << i;
    EXPECT_EQ(controls[i].value, want[i].value) << i;
  }
  EXPECT_TRUE(controls[3].hasButtonCallback);
  EXPECT_EQ(controls[3].row, controls[4].row) << "Load Audio and Name share a row";
  EXPECT_NE(controls[2].row, controls[3].row);
  EXPECT_EQ(xpanel().text(panel),
            "Audio Channel\n"
            "  Offset: 0\n"
            "  Scale: 1\n"
            "  Filter Strength: 100\n"
            "  [Load Audio] Name: \n");
}

TEST_F(PanelTest, DrawsTheSoundsNameIntoThePicture) {
  // Rendered before the edit, because the picture can only be compared with one made while the
  // name was still empty.
  const auto before = xpanel().render(panel);
  const auto path = WriteTimeCode("shown");
  xpanel().edit(panel, "Name", path.string());
  const auto after = xpanel().render(panel);
  EXPECT_NE(before.rgb, after.rgb);
  EXPECT_GT(after.width, before.width) << "the name's field widens to hold it";
  const auto png = zq::test::scratchDir("soundrig-panel") / "audio-channel.png";
  xpanel().writePng(panel, png);
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  const std::string text = xpanel().text(panel);
  const std::string lastLine = "  [Load Audio] Name: " + path.string() + "\n";
  // Keeps the subtraction below from wrapping round if the text is shorter than the expected line.
  ASSERT_GE(text.size(), lastLine.size());
  EXPECT_EQ(text.substr(text.size() - lastLine.size()), lastLine);
}

TEST_F(PanelTest, GetGivesEachValue) {
  LoadFloats(instance, {0.5f, 2.0f, 3.5f, 0.0f});
  struct Case {
    std::uint32_t id;
    double value;
  };
  // Numbers come back through a pointer to a double, even the strength, which the instance stores
  // as a float. Id 0x8003 belongs to the Load Audio button on the panel, but reading it gives the
  // speed.
  for (Case c : {Case{0x8001, 0.5}, Case{0x8002, 2.0}, Case{0x8003, 3.5}, Case{0x8005, 100.0}}) {
    const void *at = xpanel().callGet(panel, c.id);
    ASSERT_NE(at, nullptr) << c.id;
    EXPECT_EQ(*static_cast<const double *>(at), c.value) << c.id;
  }
  // The name is not copied: the pointer is the address of the instance's own field.
  EXPECT_EQ(xpanel().callGet(panel, 0x8004), instance->fileName);
}

// A number read through get is valid only until the next get. The first pointer here reads 2.0,
// the scale, after the second call has overwritten the offset's 0.5.
TEST_F(PanelTest, TwoGetsShareOneBuffer) {
  LoadFloats(instance, {0.5f, 2.0f, 3.5f, 0.0f});
  const void *first = xpanel().callGet(panel, 0x8001);
  const void *second = xpanel().callGet(panel, 0x8002);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*static_cast<const double *>(first), 2.0);
}

TEST_F(PanelTest, IdsOutsideTheTableGiveNullAndZero) {
  const double value = 4.0;
  // 0x8000 and 0x8006 lie just outside the table. 0x0001 and 0x8101 share their low byte with the
  // valid 0x8001, so a lookup that looked at that byte alone would wrongly accept them.
  for (std::uint32_t id : {0u, 0x8000u, 0x8006u, 0x8101u, 0x0001u, 0xFFFFFFFFu}) {
    EXPECT_EQ(xpanel().callGet(panel, id), nullptr) << id;
    EXPECT_EQ(xpanel().callSet(panel, id, &value), 0) << id;
  }
  EXPECT_EQ(host.updates().count(), 0u);
  EXPECT_STREQ(call(instance).describe(), " Scale: 1.00 Speed 1.000000");
}

TEST_F(PanelTest, NullInstanceOrValueIsRefused) {
  xpanel().destroy(panel);
  // A panel can be made with no instance behind it, so each callback has to check for null before
  // it touches a field.
  const InterfaceRecord record = ActivateInterface(nullptr);
  ASSERT_NE(record.panel, nullptr);
  const double value = 4.0;
  EXPECT_EQ(xpanel().callGet(record.panel, 0x8001), nullptr);
  EXPECT_EQ(xpanel().callSet(record.panel, 0x8001, &value), 0);
  EXPECT_EQ(xpanel().press(record.panel, "Load Audio"), 0);
  EXPECT_TRUE(files().requests().empty()) << "no request without an instance";
  // A set without a value is refused rather than read through null.
  const ZqXPanelID own = OpenPanel(instance);
  // The loop covers the numbers, the name and the button's id, since each of them would otherwise
  // read its value through the null pointer.
  for (std::uint32_t id = 0x8001; id <= 0x8005; ++id) EXPECT_EQ(xpanel().callSet(own, id, nullptr), 0) << id;
  EXPECT_EQ(host.updates().count(), 0u);
}

struct EditCase {
  const char *label;
  double value;
  // A pointer to member lets one test body check whichever field the case names.
  double AudioDriverInstance::*field;
};

class NumberEditTest : public PanelTest, public ::testing::WithParamInterface<EditCase> {};

// The value is typed as text, and -2.75 is exact in binary, so the field and the value read back
// can be compared exactly. The host gets one notice, which carries the class name and the
// instance.
TEST_P(NumberEditTest, StoresTheValueAndTellsTheHost) {
  const EditCase &c = GetParam();
  const zq::XEditResult r = xpanel().enter(panel, c.label, "-2.75");
  EXPECT_EQ(r.setResult, 1);
  EXPECT_EQ(r.readBack, zq::XValue(-2.75));
  EXPECT_EQ(instance->*c.field, -2.75);
  ASSERT_EQ(host.updates().count(), 1u);
  EXPECT_EQ(host.updates().all()[0].className, "ChannelHandler");
  EXPECT_EQ(host.updates().all()[0].instance, instance);
}

// Both fields are doubles. The strength is a float and also rebuilds the kernel, so it has its own
// test.
INSTANTIATE_TEST_SUITE_P(Fields, NumberEditTest,
                         ::testing::Values(EditCase{"Offset", 0, &AudioDriverInstance::offset},
                                           EditCase{"Scale", 0, &AudioDriverInstance::scale}));

// A result of 1 says the value was stored, not that the host was told: the speed changes the
// description but sends no notice.
TEST_F(PanelTest, SpeedIsSetWithoutANotice) {
  const double speed = 2.5;
  EXPECT_EQ(xpanel().callSet(panel, 0x8003, &speed), 1);
  EXPECT_EQ(instance->speed, 2.5);
  EXPECT_EQ(host.updates().count(), 0u);
  EXPECT_STREQ(call(instance).describe(), " Scale: 1.00 Speed 2.500000");
  EXPECT_EQ(*static_cast<const double *>(xpanel().callGet(panel, 0x8003)), 2.5);
  EXPECT_EQ(xpanel().write(panel, 0x8003, 0.75), 1);
  EXPECT_EQ(instance->speed, 0.75);
  EXPECT_EQ(host.updates().count(), 0u);
}

TEST_F(PanelTest, FilterStrengthRebuildsTheKernel) {
  float defaults[16];
  std::memcpy(defaults, instance->weights, sizeof defaults);

  // The kernel is rebuilt during the edit itself, so the new weights are there before the next
  // evaluation. Strength 0 gives 1 for the centre and 0 for the rest.
  zq::XEditResult r = xpanel().edit(panel, "Filter Strength", 0.0);
  EXPECT_EQ(r.setResult, 1);
  EXPECT_EQ(instance->filterStrength, 0.0f);
  EXPECT_EQ(instance->weights[0], 1.0f);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(instance->weights[i], 0.0f) << i;
  EXPECT_EQ(host.updates().count(), 1u);

  r = xpanel().edit(panel, "Filter Strength", 100.0);
  // Compared byte for byte: building from the same strength has to give identical weights, not
  // merely close ones.
  EXPECT_EQ(std::memcmp(defaults, instance->weights, sizeof defaults), 0) << "the default kernel exactly";
  EXPECT_EQ(host.updates().count(), 2u);

  // The strength is kept in single precision, and shown so.
  r = xpanel().edit(panel, "Filter Strength", 0.1);
  EXPECT_EQ(instance->filterStrength, 0.1f);
  // The double 0.1 is narrowed to a float on the way in, so what comes back is 0.1f widened again,
  // about 0.1000000015.
  EXPECT_EQ(r.readBack, zq::XValue(static_cast<double>(0.1f)));
}

class NamePanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    first = WriteTimeCode("first");
    // The second file differs from the first in name, format and content, so a switch between the
    // two cannot go unnoticed.
    second = Write("second", {snd::Format::Flac16, 8000, 1, 0.5}, snd::Sine(100.0));
  }
  std::filesystem::path first, second;
};

TEST_F(NamePanelTest, TypingANameOpensIt) {
  const zq::XEditResult r = xpanel().edit(panel, "Name", first.string());
  EXPECT_EQ(r.setResult, 1);
  EXPECT_EQ(r.readBack, zq::XValue(first.string()));
  ASSERT_NE(instance->wave, nullptr);
  // Asks the library which file the wave was opened on, since the instance's own field holds only
  // the stored name.
  EXPECT_EQ(zqaudio3::inspect::Inspect(instance->wave)->fileName, first.string());
  EXPECT_EQ(host.updates().countFor(instance), 1u);

  xpanel().edit(panel, "Name", second.string());
  EXPECT_STREQ(instance->fileName, second.c_str());
  EXPECT_EQ(zqaudio3::inspect::Inspect(instance->wave)->fileName, second.string());
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u) << "the first wave was closed";
  EXPECT_EQ(host.updates().countFor(instance), 2u);
}

// The new name is compared with the stored one before anything is opened. The edit still returns
// 1, so the result does not tell whether a sound was opened.
TEST_F(NamePanelTest, TheSameNameOpensNothing) {
  xpanel().edit(panel, "Name", first.string());
  AudioWave *wave = instance->wave;
  host.updates().clear();
  const zq::XEditResult r = xpanel().edit(panel, "Name", first.string());
  EXPECT_EQ(r.setResult, 1);
  EXPECT_EQ(instance->wave, wave);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_EQ(host.updates().count(), 0u);
  // Nor does an empty name on an instance without a sound.
  AudioDriverInstance *fresh = Create();
  const ZqXPanelID other = OpenPanel(fresh);
  // A fresh instance stores an empty name, so an empty edit counts as the same name and no open is
  // tried.
  EXPECT_EQ(xpanel().edit(other, "Name", std::string()).setResult, 1);
  EXPECT_EQ(fresh->wave, nullptr);
  EXPECT_EQ(host.updates().count(), 0u);
}

// The old sound survives a failed change, so its wave may be given up only once the new file has
// opened. The set returns 1 here as well, and the missing notice is the sign that nothing changed.
TEST_F(NamePanelTest, ANameThatCannotBeOpenedChangesNothing) {
  xpanel().edit(panel, "Name", first.string());
  AudioWave *wave = instance->wave;
  host.updates().clear();
  const auto notSound = dir_ / "notes.txt";
  std::FILE *f = std::fopen(notSound.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a sound\n", f);
  std::fclose(f);
  // The three names fail in different ways: no such file, a file that is not a sound, and an empty
  // name, which here differs from the stored one.
  for (const std::string &name : {(dir_ / "missing.wav").string(), notSound.string(), std::string()}) {
    EXPECT_EQ(xpanel().edit(panel, "Name", name).setResult, 1) << name;
    EXPECT_STREQ(instance->fileName, first.c_str()) << name;
    EXPECT_EQ(instance->wave, wave) << name;
  }
  EXPECT_EQ(host.updates().count(), 0u);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
}

// A path of exactly `length` characters under the scratch folder (in folders of its
// own where one name could not hold it all).
std::filesystem::path LongPath(const std::filesystem::path &dir, std::size_t length) {
  std::string path = dir.string();
  const std::string ext = ".wav";
  // Each pass adds 101 characters and leaves at least 20 for the file name. From a folder of 30
  // characters to a length of 300, the path grows to 131 and then 232. The lengths are unsigned,
  // so the folder must be shorter than the wanted length, or the subtraction wraps.
  while (length - path.size() > 120) {
    path += "/" + std::string(100, 'd');
    std::filesystem::create_directory(path);
  }
  path += "/";
  // Fills what is left before the extension. In the example above the slash makes 233, so 300 -
  // 233 - 4 = 63 letters complete the path.
  path += std::string(length - path.size() - ext.size(), 'n') + ext;
  return path;
}

TEST_F(NamePanelTest, ALongNameOpensInFullAndKeepsItsFirstHundred) {
  const auto path = LongPath(dir_.path(), 120);
  ASSERT_EQ(path.string().size(), 120u);
  std::filesystem::copy_file(first, path);
  xpanel().edit(panel, "Name", path.string());
  ASSERT_NE(instance->wave, nullptr);
  // The library receives all 120 characters; only the name stored in the instance is cut to 100.
  EXPECT_EQ(zqaudio3::inspect::Inspect(instance->wave)->fileName, path.string());
  EXPECT_EQ(std::string(instance->fileName), path.string().substr(0, 100));
  EXPECT_EQ(instance->description[0], '\0') << "the name stops at its own buffer";
  EXPECT_EQ(host.updates().count(), 1u);

  // The stored name differs from the full one, so choosing it again opens it again.
  AudioWave *wave = instance->wave;
  // The check for an unchanged name compares 120 characters with the stored 100, so they never
  // match. Each such choice replaces the wave and sends another notice.
  xpanel().edit(panel, "Name", path.string());
  EXPECT_NE(instance->wave, wave);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_EQ(host.updates().count(), 2u);
  EXPECT_TRUE(zqaudio3::inspect::Violations().empty());
}

TEST_F(NamePanelTest, LoadAudioOpensTheChosenFile) {
  // The answer has to be queued before the press, because the request is made and answered within
  // it.
  files().queue(zq::FileAnswer::choose(first.string()));
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), 0) << "the notice's result";
  EXPECT_STREQ(instance->fileName, first.c_str());
  ASSERT_NE(instance->wave, nullptr);
  EXPECT_EQ(host.updates().countFor(instance), 1u);

  const zq::FileRequestSeen &seen = LastRequest();
  EXPECT_EQ(seen.code, 3);
  EXPECT_EQ(seen.version, 1);
  EXPECT_EQ(seen.flags, 0);
  EXPECT_EQ(seen.title, "Load Audio");
  EXPECT_EQ(seen.fileType, "Audio");
  EXPECT_EQ(seen.folder, "");
  EXPECT_EQ(seen.baseName, "");
  // The chosen name comes back in a buffer of 512 bytes, much longer than the 100 characters the
  // instance keeps.
  EXPECT_EQ(seen.resultSize, 512);
  EXPECT_EQ(seen.reserved8, 0);
  EXPECT_TRUE(seen.bufferWasEmpty);

  // The next request offers the current name, and a new choice replaces the sound.
  files().queue(zq::FileAnswer::choose(second.string()));
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), 0);
  // The request offers the stored name, which is the first file's path in full because it is short
  // enough not to be cut.
  EXPECT_EQ(LastRequest().baseName, first.string());
  EXPECT_STREQ(instance->fileName, second.c_str());
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_EQ(host.updates().countFor(instance), 2u);
}

struct UnchangedCase {
  const char *name;
  int answer;  // 0 cancel, 1 no name, 2 the same name, 3 a file that is no sound
  // Only a cancelled request has a result of its own. The other three return 0, although they
  // leave the sound as it was.
  std::int32_t result;
};

class LoadAudioUnchangedTest : public NamePanelTest, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(LoadAudioUnchangedTest, LeavesTheSound) {
  const UnchangedCase &c = GetParam();
  xpanel().edit(panel, "Name", first.string());
  AudioWave *wave = instance->wave;
  host.updates().clear();
  switch (c.answer) {
    case 0: files().queue(zq::FileAnswer::cancel()); break;
    case 1: files().queue(zq::FileAnswer::noName()); break;
    case 2: files().queue(zq::FileAnswer::choose(first.string())); break;
    case 3: files().queue(zq::FileAnswer::choose((dir_ / "absent.flac").string())); break;
  }
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), c.result);
  // Shows that the button really made a request and used up the answer; otherwise an unchanged
  // sound would prove nothing.
  EXPECT_EQ(files().pending(), 0u);
  EXPECT_STREQ(instance->fileName, first.c_str());
  EXPECT_EQ(instance->wave, wave);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
  EXPECT_EQ(host.updates().count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LoadAudioUnchangedTest,
                         ::testing::Values(UnchangedCase{"cancelled", 0, ZQ_FILE_REQUEST_CANCELLED},
                                           UnchangedCase{"completedWithoutName", 1, 0}, UnchangedCase{"sameName", 2, 0},
                                           UnchangedCase{"notOpenable", 3, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NamePanelTest, LoadAudioWithANameTooLongForTheBufferIsRefused) {
  // 600 characters do not fit the request's 512 bytes, so the press returns the request's own
  // error and no file is opened.
  files().queue(zq::FileAnswer::choose(std::string(600, 'x')));
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), ZQ_FILE_REQUEST_TOO_LONG);
  EXPECT_STREQ(instance->fileName, "");
  EXPECT_EQ(instance->wave, nullptr);
}

TEST_F(NamePanelTest, ALongChosenNameKeepsItsFirstHundred) {
  // 300 characters fit the request's buffer but not the stored name, so the file opens in full
  // while the name is cut.
  const auto path = LongPath(dir_.path(), 300);
  ASSERT_EQ(path.string().size(), 300u);
  std::filesystem::copy_file(first, path);
  files().queue(zq::FileAnswer::choose(path.string()));
  // One answer for each of the two presses below.
  files().queue(zq::FileAnswer::choose(path.string()));
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), 0);
  EXPECT_EQ(std::string(instance->fileName), path.string().substr(0, 100));
  EXPECT_EQ(zqaudio3::inspect::Inspect(instance->wave)->fileName, path.string());
  AudioWave *wave = instance->wave;
  EXPECT_EQ(xpanel().press(panel, "Load Audio"), 0);
  EXPECT_NE(instance->wave, wave) << "opened again: the stored name differs";
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 1u);
}

// Whatever the order of copy, name change, Load Audio, evaluation and destroy, every wave
// is closed exactly once and none is left open.
class WaveLifeTest : public SoundRigTest, public ::testing::WithParamInterface<int> {};

TEST_P(WaveLifeTest, NoWaveIsLeakedOrClosedTwice) {
  std::vector<int> order = {0, 1, 2, 3, 4};
  // The parameter counts the steps from the sorted order: 0 keeps 0 1 2 3 4, 1 gives 0 1 2 4 3,
  // and 119 gives 4 3 2 1 0.
  for (int i = 0; i < GetParam(); ++i) std::next_permutation(order.begin(), order.end());
  const auto one = WriteTimeCode("one");
  const auto two = Write("two", {snd::Format::Wav16, 8000, 1, 0.2}, snd::Sine(200.0));
  const auto three = Write("three", {snd::Format::Aiff16, 8000, 1, 0.2}, snd::FullScale());
  AudioDriverInstance *a = Create();
  AudioDriverInstance *b = Create();
  ChooseSound(a, one);
  ZqXPanelID panelB = OpenPanel(b);
  // Once a is destroyed its pointer must not be used, so the steps and the count below ask this
  // flag first.
  bool aAlive = true;
  // Counts the waves the living instances hold. It captures by reference, so it sees the flag and
  // the wave pointers as they are at each call.
  auto holding = [&] {
    std::size_t n = b->wave != nullptr;
    if (aAlive) n += a->wave != nullptr;
    return n;
  };
  for (int step : order) {
    switch (step) {
      case 0:  // copy
        // Drops any wave b holds and gives it a's file name. A later evaluation of b then opens a
        // wave of its own.
        if (aAlive) call(b).copyFrom(call(a));
        break;
      case 1:  // name change on b
        xpanel().edit(panelB, "Name", two.string());
        break;
      case 2:  // Load Audio on b
        files().queue(zq::FileAnswer::choose(three.string()));
        xpanel().press(panelB, "Load Audio");
        break;
      case 3:  // evaluate both
        if (aAlive) Evaluate(a, 0.1);
        Evaluate(b, 0.1);
        break;
      case 4:  // destroy a
        Destroy(a);
        aAlive = false;
        break;
    }
    // Checked after each step, so a leak or an early close is reported at the step that caused it
    // and not only at the end.
    EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), holding()) << "after step " << step;
  }
  EXPECT_TRUE(zqaudio3::inspect::Violations().empty());
  Destroy(b);
  if (aAlive) Destroy(a);
  EXPECT_EQ(zqaudio3::inspect::LiveWaveCount(), 0u);
  EXPECT_TRUE(zqaudio3::inspect::Violations().empty());
}

// Five steps have 5! = 120 orders. The range leaves out its end, so the parameters 0 to 119 give
// each order once.
INSTANTIATE_TEST_SUITE_P(Orders, WaveLifeTest, ::testing::Range(0, 120));

}  // namespace
}  // namespace soundrig_test
