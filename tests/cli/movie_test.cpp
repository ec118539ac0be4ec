// zqhost run --movie as a user meets it: the movie probed with libavformat (H.264 at the
// scene's rate, every frame, the chosen sound's part of the range as AAC), the sound chosen
// with --movie-audio, the scene's soundtrack mixed in (decoded and measured), what is
// refused, and a stopped run that leaves no movie.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "command_line.hpp"
#include "sound_files.hpp"
#include "temp_folder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using Outcome = zq::test::CommandResult;
namespace audio = zqaudio3::testing;

Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }
// For each path put into a command line, since the arguments go to a shell. Messages are compared
// with the plain path instead.
std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }

// What libavformat finds in a movie file.
struct Probe {
  std::string video, audio;  // codec names; empty: no such stream
  // Counted by reading the file through. In an MP4 a packet of H.264 video is one frame, so this
  // is the movie's frame count.
  std::int64_t videoPackets = 0;
  AVRational frameRate{0, 1};
  int width = 0, height = 0;
  double audioSeconds = 0;
  int audioRate = 0, audioChannels = 0;
};

Probe probe(const fs::path &file) {
  Probe p;
  AVFormatContext *format = nullptr;
  // On failure avformat_open_input frees the context itself, so there is nothing to close. The
  // caller gets an empty Probe, and its own checks then fail without a crash.
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << file << " cannot be opened";
    return p;
  }
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  // No packet has stream index -1, so a file without video counts no packets.
  int videoIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream *s = format->streams[i];
    const AVCodecParameters *c = s->codecpar;
    if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
      p.video = avcodec_get_name(c->codec_id);
      p.frameRate = s->avg_frame_rate;
      p.width = c->width;
      p.height = c->height;
      videoIndex = static_cast<int>(i);
    } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
      p.audio = avcodec_get_name(c->codec_id);
      // The duration is in ticks of the stream's own time base: 24000 ticks of 1/48000 s are 0.5
      // s.
      p.audioSeconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
      p.audioRate = c->sample_rate;
      p.audioChannels = c->ch_layout.nb_channels;
    }
  }
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == videoIndex) ++p.videoPackets;
    // The packet is reused for each read, so its data must be let go first or each frame would
    // leak.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return p;
}

// The first channel of a movie's sound, decoded, and the rate it is at.
std::vector<float> decodedSound(const fs::path &file, int &rate) {
  std::vector<float> out;
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << file << " cannot be opened";
    return out;
  }
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  const AVCodec *codec = nullptr;
  // Also fills in codec with a decoder for the stream. The index is negative when there is no
  // sound or no decoder for it; decoder then stays null and the failure branch below is taken.
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  AVCodecContext *decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  // The parameters must be copied before the decoder is opened: for AAC in an MP4 they carry the
  // setup data that the packets themselves lack.
  if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    rate = decoder->sample_rate;
    // FLTP is planar float, with each channel in its own plane. That is why data[0] below can be
    // read as plain floats of the first channel; an interleaved format would mix the channels
    // there.
    EXPECT_EQ(decoder->sample_fmt, AV_SAMPLE_FMT_FLTP);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto take = [&] {
      // One packet may give no frame or several, so this reads until the decoder asks for more
      // input or reports its end, both of which are negative results.
      while (avcodec_receive_frame(decoder, frame) >= 0) {
        const auto *samples = reinterpret_cast<const float *>(frame->data[0]);
        out.insert(out.end(), samples, samples + frame->nb_samples);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) take();
      av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it hands out the frames it
    // still holds. Without it the end of the sound could be missing.
    avcodec_send_packet(decoder, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
  } else {
    ADD_FAILURE() << file << " has no sound to decode";
  }
  // Reached with a null decoder too, which avcodec_free_context accepts.
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return out;
}

// The root mean square over the samples from `from` up to `to`, in seconds: 0.03 to 0.22 at 48000
// is samples 1440 to 10559. The end is cut to the samples there are, and an empty span gives 0
// instead of dividing by zero. `from` must not be negative, as it is converted to an unsigned
// index.
double rms(const std::vector<float> &samples, int rate, double from, double to) {
  const auto a = static_cast<std::size_t>(from * rate),
             b = std::min(samples.size(), static_cast<std::size_t>(to * rate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// Two SoundRig instances: the light's (a second of a 48 kHz tone, no time offset) and
// the null's (0.6 s of stereo 44.1 kHz, played from 0.25 s into the file).
nlohmann::json twoSoundsScene(const fs::path &dir, int first, int last) {
  // The two files differ in rate and in channels, so a probe of the movie can tell which of them
  // was used.
  audio::WriteSound(dir / "tone.wav", {audio::Format::Wav16, 48000, 1, 1.0}, audio::Sine(440, 0.5));
  audio::WriteSound(dir / "drum.wav", {audio::Format::Wav16, 44100, 2, 0.6}, audio::Sine(110, 0.8));
  // The fourth float is the time offset. The file name is bare because the sounds lie in dir,
  // where the callers also write scene.json. Mind the braces: the JSON library reads a list of
  // pairs that each begin with a string as an object and other lists as arrays, so "data" is an
  // array of one object, and a pair of braces fewer would change that.
  auto sound = [&](const char *file, double timeOffset) {
    return nlohmann::json{{"class", "ChannelHandler"},
                          {"server", "ZQ_SoundRig"},
                          {"data", {{{"float", {0.0, 1.0, 1.0, timeOffset}}}}},
                          {"panel", {{"Name", file}}}};
  };
  // The order of the items matters: a test without sounds keeps only the first, the mesh, and the
  // light comes before the null, so its tone is what a movie takes without --movie-audio. The odd
  // width of 33 is there to be rounded up to 34 in the movie.
  return {{"fps", 24},
          {"frames", {first, last}},
          {"render", {{"width", 33}, {"height", 24}}},
          {"items",
           {{{"name", "Tri"},
             {"type", "object"},
             {"mesh", {{"points", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}}, {"polygons", {{0, 1, 2}}}}}},
            {{"name", "Key"},
             {"type", "light"},
             {"channels", {{{"name", "Intensity"}, {"value", 0.5}, {"plugins", {sound("tone.wav", 0)}}}}}},
            {{"name", "Drum"},
             {"type", "null"},
             {"channels", {{{"name", "Position.X"}, {"plugins", {sound("drum.wav", 0.25)}}}}}}}}};
}

struct MovieCase {
  const char *name;
  // Both ends are included: 0 to 11 is 12 frames.
  int first, last;
  std::string audioChoice;  // --movie-audio, or empty
  bool withSounds;          // the scene has its SoundRig instances
  double soundSeconds;      // expected: the sound's part within the range; 0: no audio track
  // Not looked at when soundSeconds is 0, since the test returns before it compares them.
  int rate, channels;
  const char *soundtrack = nullptr;  // the scene's soundtrack, as JSON
};

// GoogleTest finds this by the type's namespace and calls it to print a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const MovieCase &c, std::ostream *os) { *os << c.name; }

class RunMovie : public ::testing::TestWithParam<MovieCase> {};

TEST_P(RunMovie, IsH264AtTheScenesRateWithTheChosenSound) {
  const MovieCase &c = GetParam();
  zq::test::TempFolder dir("zq-movie-");
  nlohmann::json scene = twoSoundsScene(dir.path(), c.first, c.last);
  // Keeps the mesh alone. The sound files are still in the folder, so a soundtrack can name them
  // even when no SoundRig instance is left.
  if (!c.withSounds) scene["items"] = nlohmann::json::array({scene["items"][0]});
  if (c.soundtrack) scene["soundtrack"] = nlohmann::json::parse(c.soundtrack);
  std::ofstream(dir / "scene.json") << scene.dump();
  const fs::path movie = dir / "m.mp4";
  const Outcome run =
      zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "out") + " --write summary --movie " +
             quoted(movie) + (c.audioChoice.empty() ? "" : " --movie-audio " + c.audioChoice));
  ASSERT_EQ(run.exit, 0) << run.output;
  const Probe p = probe(movie);
  EXPECT_EQ(p.video, "h264");
  EXPECT_EQ(p.videoPackets, c.last - c.first + 1);
  EXPECT_EQ(p.frameRate.num, 24);
  EXPECT_EQ(p.frameRate.den, 1);
  EXPECT_EQ(p.width, 34) << "4:2:0 takes an even width";
  EXPECT_EQ(p.height, 24);
  // An empty codec name means that the movie has no audio stream at all, not a silent one.
  if (c.soundSeconds == 0) {
    EXPECT_EQ(p.audio, "");
    return;
  }
  EXPECT_EQ(p.audio, "aac");
  // AAC codes 1024 samples at a time, about 21 ms at 48 kHz and 23 ms at 44.1 kHz, so the
  // tolerance allows for roughly one such block.
  EXPECT_NEAR(p.audioSeconds, c.soundSeconds, 0.025);
  EXPECT_EQ(p.audioRate, c.rate);
  EXPECT_EQ(p.audioChannels, c.channels);
  EXPECT_FALSE(fs::exists(dir / "out" / "frames")) << "--write summary writes no PNGs though the movie renders";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RunMovie,
    ::testing::Values(
        // 12 frames at 24 fps: half a second of the tone
        MovieCase{"firstSoundRig", 0, 11, "", true, 0.5, 48000, 1},
        // from frame 6 (0.25 s) to 17: the tone's 0.25 to 0.75 s
        MovieCase{"laterRange", 6, 17, "", true, 0.5, 48000, 1},
        // the drum from 0.25 s into its file: 0.35 s of its 0.6 s in the half second
        MovieCase{"chosenByChannel", 0, 11, "Drum/Position.X", true, 0.35, 44100, 2},
        MovieCase{"chosenByItem", 0, 11, "Drum", true, 0.35, 44100, 2},
        // frames 12 to 23 play the drum's file from 0.75 s, past its end
        MovieCase{"soundOutsideTheRange", 12, 23, "Drum", true, 0, 0, 0},
        MovieCase{"noSoundRig", 0, 11, "", false, 0, 0, 0},
        // the soundtrack alone: the drum as the instance above plays it
        MovieCase{"soundtrackOnly", 0, 11, "", false, 0.35, 44100, 2, R"([{"file": "drum.wav", "timeOffset": 0.25}])"},
        // mixed: the drum's 0.35 s and the soundtrack's half second of the tone,
        // at the tone's rate in the drum's two channels
        MovieCase{"soundtrackMixedWithTheSoundRig", 0, 11, "Drum", true, 0.5, 48000, 2, R"([{"file": "tone.wav"}])"}),
    [](const auto &info) { return std::string(info.param.name); });

struct Refusal {
  const char *name;
  std::string args;
  // 2 for options that cannot go together, 1 for a sound that the scene does not have.
  int exit;
  std::string message;
};

class RunMovieRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(RunMovieRefused, WithAMessageAndNoMovie) {
  const Refusal &c = GetParam();
  zq::test::TempFolder dir("zq-movie-");
  std::ofstream(dir / "scene.json") << twoSoundsScene(dir.path(), 0, 2).dump();
  // The case's arguments go in unquoted, so that "--movie-audio Nobody" reaches the command as two
  // words.
  const Outcome run = zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "out") + " " + c.args +
                             " --movie " + quoted(dir / "m.mp4"));
  EXPECT_EQ(run.exit, c.exit) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir / "m.mp4"));
  // A refused run must not leave a temporary file either. The movie's lies beside the movie
  // itself, so looking through the top folder is enough.
  for (const auto &e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// unknownSound also pins the list of choices offered, in scene order. In wrongChannel the item
// does have a SoundRig instance, but on Intensity, so a right item with a wrong channel must not
// fall back to it.
INSTANTIATE_TEST_SUITE_P(
    Cli, RunMovieRefused,
    ::testing::Values(
        Refusal{"noRender", "--no-render", 2,
                "zqhost run: --movie needs the rendered frames: it cannot be made with --no-render"},
        Refusal{"unknownSound", "--movie-audio Nobody", 1,
                "--movie-audio Nobody: no SoundRig instance there (expected ITEM, ITEM/CHANNEL or ITEM/GROUP/ENVELOPE; "
                "its SoundRig instances: Key/Intensity, Drum/Position.X)"},
        Refusal{"wrongChannel", "--movie-audio Key/Position.X", 1, "--movie-audio Key/Position.X: no SoundRig"}),
    [](const auto &info) { return std::string(info.param.name); });

// The light's tone (0.5, RMS 0.35) alone, then with the soundtrack's hum (0.4, RMS 0.28)
// from a quarter second on: RMS 0.45 while both sound. Their sum stays below 1, which the
// AAC encoder would otherwise turn down.
TEST(RunMovie, TheSoundtrackSoundsWithTheSoundRigsSound) {
  zq::test::TempFolder dir("zq-movie-");
  nlohmann::json scene = twoSoundsScene(dir.path(), 0, 11);
  audio::WriteSound(dir / "hum.wav", {audio::Format::Wav16, 48000, 1, 1.0}, audio::Sine(110, 0.4));
  // A negative offset delays the sound: at the movie's start the hum's file stands at -0.25 s, so
  // it is first heard at 0.25 s.
  scene["soundtrack"] = nlohmann::json::parse(R"([{"file": "hum.wav", "timeOffset": -0.25}])");
  std::ofstream(dir / "scene.json") << scene.dump();
  const Outcome run = zqhost("run " + quoted(dir / "scene.json") + " --out " + quoted(dir / "out") +
                             " --write summary --movie " + quoted(dir / "m.mp4"));
  ASSERT_EQ(run.exit, 0) << run.output;
  // Stays 0 if nothing can be decoded, and the assertion below then stops the test before the
  // levels are measured.
  int rate = 0;
  const std::vector<float> sound = decodedSound(dir / "m.mp4", rate);
  ASSERT_EQ(rate, 48000);
  // A sine's RMS is its peak over the square root of 2, so 0.5 gives 0.354. The spans keep 0.03 s
  // away from the start, the hum's entry and the end, where the lossy coding can smear the level.
  EXPECT_NEAR(rms(sound, rate, 0.03, 0.22), 0.354, 0.02) << "the tone alone";
  // Tones of different pitch add by their squares: 0.125 for the tone and 0.08 for the hum make
  // 0.205, whose root is 0.453.
  EXPECT_NEAR(rms(sound, rate, 0.28, 0.47), 0.453, 0.02) << "the tone and the hum";
}

// A plain TEST may share the name RunMovie with the fixture class, because the parameterised suite
// is registered as Cli/RunMovie. No scene is named here, so the refusal comes from the options
// alone.
TEST(RunMovie, AudioWithoutAMovieIsBadUsage) {
  const Outcome run = zqhost("run --movie-audio Key --no-render");
  EXPECT_EQ(run.exit, 2) << run.output;
  EXPECT_NE(run.output.find("--movie-audio chooses the sound of a movie: give --movie FILE.mp4 too"), std::string::npos)
      << run.output;
}

TEST(RunMovie, AStoppedRunLeavesNoMovie) {
  zq::test::TempFolder dir("zq-movie-");
  // A million frames, so that the run cannot come to its own end before the signal does.
  std::ofstream(dir / "scene.json") << twoSoundsScene(dir.path(), 0, 1000000).dump();
  const fs::path out = dir / "out";
  const fs::path movie = dir / "m.mp4";
  const fs::path log = dir / "log.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child runs this block. Both streams go to the log, which the parent reads at the end.
  // If execl fails, _exit leaves at once, without running the test program's exit handlers or
  // flushing its copied buffers a second time.
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::execl(ZQ_ZQHOST, ZQ_ZQHOST, "run", (dir / "scene.json").c_str(), "--out", out.c_str(), "--movie", movie.c_str(),
            static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A later frame on disk shows that the run is well under way, so the signal lands in the middle
  // of the movie. If the deadline passes first, the test still goes on and stops the child.
  while (!fs::exists(out / "frames" / "frame.0030.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool temporaryWhileRunning = false;
  for (const auto &e : fs::directory_iterator(dir.path()))
    temporaryWhileRunning |= e.path().filename().string().find(".part") != std::string::npos;
  // Expected and not asserted, because returning here would skip the kill and the wait below and
  // leave the child rendering.
  EXPECT_TRUE(temporaryWhileRunning) << "the movie is written under a temporary name";
  ::kill(child, SIGINT);
  int status = 0;
  // The folder may be looked at only after this: until the child has ended, it may still be
  // removing its temporary file.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The command has to catch the signal, clean up and exit by itself. WEXITSTATUS means something
  // only in that case.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  // SIGINT is 2, so this is 130, the status a shell gives for an interrupted command.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_FALSE(fs::exists(movie));
  for (const auto &e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  EXPECT_NE(zq::test::readFile(log).find("the movie " + movie.string() + " is not written: the run was stopped"),
            std::string::npos)
      << zq::test::readFile(log);
}

// zqhost merge --movie: the chunks' frames joined make the movie one run makes of the
// whole range, with the sound of the whole range.
TEST(MergeMovie, IsTheMovieOfTheWholeRange) {
  zq::test::TempFolder dir("zq-movie-");
  std::ofstream(dir / "scene.json") << twoSoundsScene(dir.path(), 0, 11).dump();
  // The chunks are uneven, 5 and 7 frames, and meet without a gap, so the merged movie must have
  // 12.
  for (const auto &[chunk, frames] : {std::pair{"0", "0-4"}, std::pair{"1", "5-11"}}) {
    const Outcome run = zqhost("run " + quoted(dir / "scene.json") + " --chunk --frames " + frames + " --out " +
                               quoted(dir / "farm" / "chunks" / chunk));
    ASSERT_EQ(run.exit, 0) << run.output;
  }
  // The merge is given the folder above chunks/ and finds the parts in it; the scene is not named
  // again.
  const Outcome merged = zqhost("merge " + quoted(dir / "farm") + " --movie " + quoted(dir / "merged.mp4"));
  ASSERT_EQ(merged.exit, 0) << merged.output;
  const Probe p = probe(dir / "merged.mp4");
  EXPECT_EQ(p.video, "h264");
  EXPECT_EQ(p.videoPackets, 12);
  EXPECT_EQ(p.frameRate.num, 24);
  EXPECT_EQ(p.audio, "aac");
  // Half a second is the sound of all 12 frames at 24 fps. Chunk 1 alone would give about 0.29 s.
  EXPECT_NEAR(p.audioSeconds, 0.5, 0.025);

  // The same chunks can be merged a second time, so the unknown sound is the only reason for this
  // refusal.
  const Outcome refused =
      zqhost("merge " + quoted(dir / "farm") + " --movie " + quoted(dir / "other.mp4") + " --movie-audio Nobody");
  EXPECT_EQ(refused.exit, 1) << refused.output;
  EXPECT_NE(refused.output.find("--movie-audio Nobody: no SoundRig instance there"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(dir / "other.mp4"));
}

// zqhost farm --movie: the merge job it writes makes the movie (the batch scripts run by
// sh, as a scheduler would run them).
TEST(MergeMovie, TheFarmsMergeJobMakesIt) {
  zq::test::TempFolder dir("zq-movie-");
  std::ofstream(dir / "scene.json") << twoSoundsScene(dir.path(), 0, 11).dump();
  const fs::path out = dir / "farm", movie = dir / "farmed.mp4";
  // --dry-run writes the batch scripts without submitting them, so the test can run them itself
  // where there is no scheduler.
  const Outcome planned = zqhost("farm " + quoted(dir / "scene.json") + " --chunks 2 --out " + quoted(out) +
                                 " --dry-run --movie " + quoted(movie) + " --movie-audio Drum");
  ASSERT_EQ(planned.exit, 0) << planned.output;
  // The path is looked for without quotes, so the temporary folder's name must not need any.
  EXPECT_NE(
      zq::test::readFile(out / "farm" / "merge.sbatch").find(" --movie " + movie.string() + " --movie-audio Drum"),
      std::string::npos)
      << zq::test::readFile(out / "farm" / "merge.sbatch");
  // Slurm sets this variable for each task of a job array. Setting it to 0 and 1 by hand covers
  // the two chunks, and both must be done before the merge script runs.
  for (int k = 0; k < 2; ++k) {
    const Outcome task = zq::test::runCommand("SLURM_ARRAY_TASK_ID=" + std::to_string(k) + " sh " +
                                              quoted(out / "farm" / "chunk.sbatch"));
    ASSERT_EQ(task.exit, 0) << task.output;
  }
  const Outcome merged = zq::test::runCommand("sh " + quoted(out / "farm" / "merge.sbatch"));
  ASSERT_EQ(merged.exit, 0) << merged.output;
  const Probe p = probe(movie);
  EXPECT_EQ(p.videoPackets, 12);
  EXPECT_EQ(p.audio, "aac");
  // The file is 0.6 s long and starts from 0.25 s, which leaves 0.35 s. The light's tone would
  // fill the whole 0.5 s, so this also shows that the choice of sound reached the merge.
  EXPECT_NEAR(p.audioSeconds, 0.35, 0.025) << "the drum's sound, from its time offset";
}

}  // namespace
