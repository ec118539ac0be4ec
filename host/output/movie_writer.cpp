/*
 * Encodes frames and mixed sound into an MP4 as they arrive. The constructor opens the sounds and
 * the output file; the first addFrame builds the encoders and the muxer, since the picture size is
 * known only then. Each frame is converted, encoded and followed by the sound up to its end. Sound
 * passes from file through resampler into a shared mix, then a fifo, then the encoder in frames of
 * the size it wants. finish() flushes all of this in order and commits the file. The shared State
 * is also what the muxer's write and seek callbacks receive.
 */
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "movie.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/outputs.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zq {

namespace {

// FFmpeg's objects, each freed by its own function.
struct FreeFormat {
  void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};
struct FreeCodec {
  // The library frees through a pointer to the pointer and sets it to null; here that is the
  // parameter's own copy, which the unique_ptr no longer needs.
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FreeScaler {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct FreeResampler {
  void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FreeFifo {
  void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};
struct FreeIo {
  void operator()(AVIOContext *io) const {
    // avio_context_free leaves the buffer alone, and the library may have replaced the one it was
    // given, so the buffer is freed through the context's current pointer.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CloseSound {
  void operator()(SNDFILE *f) const { sf_close(f); }
};

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The AAC encoder's rates; any other sound is resampled to the nearest one above (or
// the highest).
int aacRate(int rate) {
  // Ascending, so the first rate that is large enough is the nearest one above: 50000 gives 64000,
  // and 192000 falls through to 96000.
  static constexpr int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
  for (int r : rates)
    if (r >= rate) return r;
  return 96000;
}

std::uint8_t toByte(float v) {
  // Written as a negation so that NaN becomes 0 too. Within the range the value is rounded: 0.5
  // gives 127.5 and so 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// One sound of the movie: the file's samples from `from` to `to` (in its own samples),
// which play from `start` seconds into the movie, converted to the track's rate and
// channels and summed into it at `placed` (in the track's samples from its start).
struct SoundSource {
  MovieSound sound;
  std::unique_ptr<SNDFILE, CloseSound> file;
  SF_INFO info{};
  // `read` is the next sample to take from the file and moves from `from` to `to`; a sample here
  // means one value for each channel.
  std::int64_t from = 0, to = 0, read = 0;
  double start = 0;
  std::unique_ptr<SwrContext, FreeResampler> resampler;
  std::int64_t placed = 0;
  bool done = false;  // read to its end and the resampler drained
};

}  // namespace

// start() gives the muxer this object's address for its callbacks, so a State must stay where it
// was made; MovieWriter holds it by pointer.
struct MovieWriter::State {
  std::filesystem::path target;
  MovieSettings settings;
  // Declared before `format` and `io`, so it is destroyed after them and outlives the context that
  // writes through it.
  std::optional<OutputFile> file;
  std::string error;  // the first write error the muxer met, for the message
  std::unique_ptr<AVFormatContext, FreeFormat> format;
  std::unique_ptr<AVIOContext, FreeIo> io;
  std::unique_ptr<AVPacket, FreePacket> packet{av_packet_alloc()};
  bool headerWritten = false;

  // Video.
  std::unique_ptr<AVCodecContext, FreeCodec> video;
  AVStream *videoStream = nullptr;
  std::unique_ptr<AVFrame, FreeFrame> picture;
  std::unique_ptr<SwsContext, FreeScaler> scaler;
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0;  // of the images given
  // The number of frames given so far, which is also the timestamp of the next one.
  std::int64_t frames = 0;

  // Sound: each file's part that plays in the movie's time, mixed into one track that
  // starts `trackStart` seconds into the movie, the first sound's start.
  std::vector<SoundSource> sources;
  double trackStart = 0;
  // Element 0 of each channel is the track's sample `mixFrom`; what lies before it has gone to the
  // fifo and been erased.
  std::vector<std::vector<float>> mix;  // per channel: the track's samples from `mixFrom` on, still summing
  std::int64_t mixFrom = 0;
  std::unique_ptr<AVCodecContext, FreeCodec> audio;
  AVStream *audioStream = nullptr;
  std::unique_ptr<AVAudioFifo, FreeFifo> fifo;
  std::unique_ptr<AVFrame, FreeFrame> samples;
  std::int64_t samplesSent = 0;  // at the encoder's rate, from the track's start

  // Throws with FFmpeg's text for the code, and adds the stored write error because the muxer
  // itself reports no more than a general I/O failure.
  [[noreturn]] void fail(const std::string &what, int code = 0) {
    std::string why = what;
    if (code) why += " (" + avError(code) + ")";
    if (!error.empty()) why += ": " + error;
    throw HostError(target.string() + ": " + why);
  }
  // FFmpeg reports failure as a negative number; zero and positive results, such as sample counts,
  // pass.
  void check(int code, const char *what) {
    if (code < 0) fail(what, code);
  }

  void openSounds();
  void start(int w, int h);
  void addVideoStream(int w, int h);
  void addAudioStream();
  void encodeVideo(const AVFrame *frame);
  void encodeAudio(const AVFrame *frame);
  void drain(AVCodecContext *codec, AVStream *stream);
  void feedSound(double untilSeconds, bool last);
  void feedSource(SoundSource &source, double untilSeconds, bool last);
  void addToMix(SoundSource &source, std::vector<std::vector<float>> &out, int count);
  void sendSamples(bool last);
};

namespace {

// The muxer writes through the OutputFile, and seeks in it to fill in the index.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const std::uint8_t *;
#else
using WrittenBytes = std::uint8_t *;
#endif
// An exception must not travel through the library's C code, so it is caught here: its message is
// kept in `error` for fail(), and the muxer sees an error code.
int writePacket(void *opaque, WrittenBytes buf, int size) {
  auto *state = static_cast<MovieWriter::State *>(opaque);
  try {
    state->file->write(std::string_view(reinterpret_cast<const char *>(buf), static_cast<std::size_t>(size)));
  } catch (const HostError &e) {
    if (state->error.empty()) state->error = e.what();
    return AVERROR(EIO);
  }
  return size;
}

std::int64_t seekFile(void *opaque, std::int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) return -1;  // not needed: the muxer tracks what it wrote
  auto *state = static_cast<MovieWriter::State *>(opaque);
  try {
    // The force flag is a hint to FFmpeg's own I/O; with it masked off, a plain SEEK_SET, SEEK_CUR
    // or SEEK_END remains.
    return state->file->seek(offset, whence & ~AVSEEK_FORCE);
  } catch (const HostError &e) {
    if (state->error.empty()) state->error = e.what();
    return AVERROR(EIO);
  }
}

}  // namespace

// Works out which part of each file is heard. Frames 30 to 59 at 30 frames per second cover 1 s to
// 2 s of the scene. With an offset of 0.5, a 48000 Hz file plays from sample 72000 to 120000,
// starting at once. With an offset of -1.5, it plays from 0 to 24000 and starts 0.5 s into the
// movie.
void MovieWriter::State::openSounds() {
  const double fps = settings.framesPerSecond;
  for (const MovieSound &s : settings.sounds) {
    SoundSource source;
    source.sound = s;
    SF_INFO info{};
    source.file.reset(sf_open(s.file.c_str(), SFM_READ, &info));
    if (!source.file)
      throw HostError(s.file.string() + ": the sound of " + s.where + " cannot be read for the movie (" +
                      sf_strerror(nullptr) + ")");
    source.info = info;
    // The movie's time u is the scene's first/fps + u, and the file's time that plus the offset.
    const double movieStartInFile = settings.first / fps + s.timeOffset;
    // The last frame stays on screen for its whole duration, hence the + 1; it is added as a
    // double so that it cannot overflow.
    const double movieEndInFile = (static_cast<double>(settings.last) + 1) / fps + s.timeOffset;
    const double rate = info.samplerate;
    source.from = std::clamp<std::int64_t>(std::llround(movieStartInFile * rate), 0, info.frames);
    source.to = std::clamp<std::int64_t>(std::llround(movieEndInFile * rate), 0, info.frames);
    // A negative position means the file begins after the movie does, and that gap is the delay.
    source.start = std::max(0.0, -movieStartInFile);
    // A sound that never overlaps the movie is reported and skipped, not treated as an error; its
    // file closes with `source`.
    if (source.to <= source.from) {
      std::fprintf(stderr, "zqhost run: the sound of %s plays outside frames %d to %d: the movie leaves it out\n",
                   s.where.c_str(), settings.first, settings.last);
      continue;
    }
    if (sf_seek(source.file.get(), source.from, SEEK_SET) < 0) fail("the sound cannot be read from its start");
    source.read = source.from;
    sources.push_back(std::move(source));
  }
  // Without sources no audio stream is made, and trackStart stays 0.
  if (sources.empty()) return;
  trackStart = sources.front().start;
  for (const auto &source : sources) trackStart = std::min(trackStart, source.start);
}

void MovieWriter::State::addVideoStream(int w, int h) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) fail("this FFmpeg has no H.264 encoder");
  video.reset(avcodec_alloc_context3(codec));
  // 4:2:0 takes even sizes: an odd one is scaled up by a pixel.
  video->width = w + (w & 1);
  video->height = h + (h & 1);
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  // The rate as a fraction with terms up to 100000: 23.976 becomes 2997/125.
  const AVRational rate = av_d2q(settings.framesPerSecond, 100000);
  video->framerate = rate;
  // One tick lasts one frame, so a picture's timestamp is simply its number.
  video->time_base = av_inv_q(rate);
  // At most 12 frames lie between key frames, which bounds how far a player must decode after a
  // seek.
  video->gop_size = 12;
  // MP4 keeps the codec's parameters in the file header instead of in the stream. The encoder has
  // to know this before it is opened.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // These options belong to particular encoders. The results are not checked, so an H.264 encoder
  // that lacks them is still used with its own defaults.
  av_opt_set(video->priv_data, "preset", "fast", 0);
  av_opt_set(video->priv_data, "crf", "18", 0);
  check(avcodec_open2(video.get(), codec, nullptr), "the H.264 encoder cannot be opened");
  videoStream = avformat_new_stream(format.get(), nullptr);
  if (!videoStream) fail("no video stream could be made");
  videoStream->time_base = video->time_base;
  videoStream->avg_frame_rate = rate;
  // Copied after opening, since the encoder fills in its header data only then.
  check(avcodec_parameters_from_context(videoStream->codecpar, video.get()), "the video stream cannot be described");

  picture.reset(av_frame_alloc());
  picture->format = video->pix_fmt;
  picture->width = video->width;
  picture->height = video->height;
  check(av_frame_get_buffer(picture.get(), 0), "no memory for a frame");
  // Converts RGB to YUV and, for an odd width or height, also stretches the picture to the even
  // size.
  scaler.reset(sws_getContext(w, h, AV_PIX_FMT_RGB24, video->width, video->height, AV_PIX_FMT_YUV420P,
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!scaler) fail("the frames cannot be converted for H.264");
  rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
}

void MovieWriter::State::addAudioStream() {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) fail("this FFmpeg has no AAC encoder");
  // The track is as fine as its finest sound: the highest rate, stereo if any is.
  int rate = 0, channels = 1;
  for (const auto &source : sources) {
    rate = std::max(rate, source.info.samplerate);
    // More than two channels also count as stereo; the resampler mixes them down.
    if (source.info.channels >= 2) channels = 2;
  }
  audio.reset(avcodec_alloc_context3(codec));
  // Planar floats, one array per channel, the layout `mix` and the fifo use too.
  audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio->sample_rate = aacRate(rate);
  av_channel_layout_default(&audio->ch_layout, channels);
  // 128 kbit/s for each channel, so a stereo track gets 256 kbit/s.
  audio->bit_rate = 128000 * audio->ch_layout.nb_channels;
  audio->time_base = AVRational{1, audio->sample_rate};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(audio.get(), codec, nullptr), "the AAC encoder cannot be opened");
  audioStream = avformat_new_stream(format.get(), nullptr);
  if (!audioStream) fail("no audio stream could be made");
  audioStream->time_base = audio->time_base;
  check(avcodec_parameters_from_context(audioStream->codecpar, audio.get()), "the audio stream cannot be described");

  for (auto &source : sources) {
    AVChannelLayout in{};
    av_channel_layout_default(&in, source.info.channels);
    SwrContext *swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &in,
                                         AV_SAMPLE_FMT_FLT, source.info.samplerate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // Handed over before the result is checked, so the context is freed if the check throws.
    source.resampler.reset(swr);
    check(made, "the sound cannot be converted for AAC");
    check(swr_init(source.resampler.get()), "the sound cannot be converted for AAC");
    // Where the source's first sample lands in the track: a start of 1.5 s in a track starting at
    // 0.5 s gives 48000 at 48000 Hz.
    source.placed = std::llround((source.start - trackStart) * audio->sample_rate);
  }
  mix.assign(static_cast<std::size_t>(audio->ch_layout.nb_channels), {});
  // Room for four encoder frames to begin with; feedSound enlarges it as needed. The frame size is
  // known because the encoder is open by now.
  fifo.reset(av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, audio->frame_size * 4));
  samples.reset(av_frame_alloc());
  if (!fifo || !samples) fail("no memory for the sound");
}

// Order matters: the streams must exist before the header is written, and the I/O context must be
// attached before it too.
void MovieWriter::State::start(int w, int h) {
  AVFormatContext *made = nullptr;
  check(avformat_alloc_output_context2(&made, nullptr, "mp4", nullptr), "no MP4 writer");
  format.reset(made);
  width = w;
  height = h;
  addVideoStream(w, h);
  if (!sources.empty()) addAudioStream();

  constexpr int kBuffer = 1 << 16;
  auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
  if (!buffer) fail("no memory for the file's buffer");
  // Opened for writing, with no read callback. From here the context holds the buffer; if it could
  // not be made, the buffer must be freed by hand.
  io.reset(avio_alloc_context(buffer, kBuffer, 1, this, nullptr, writePacket, seekFile));
  if (!io) {
    av_free(buffer);
    fail("no memory for the file's buffer");
  }
  format->pb = io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // This call may change the streams' time bases, which is why drain() rescales each packet
  // instead of relying on the values set earlier.
  check(avformat_write_header(format.get(), nullptr), "the movie's header cannot be written");
  headerWritten = true;
}

void MovieWriter::State::drain(AVCodecContext *codec, AVStream *stream) {
  for (;;) {
    const int got = avcodec_receive_packet(codec, packet.get());
    // EAGAIN means the encoder wants more input first; EOF means it has been flushed and is empty.
    // Neither is a failure.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    check(got, "a packet cannot be encoded");
    // From the encoder's ticks to the stream's: frame 2 at 30 frames per second becomes 1024 if
    // the stream counts in 1/15360 s.
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // Takes over the packet's data and leaves the packet blank for the next round. It also holds
    // packets back as needed to interleave picture and sound in time order.
    check(av_interleaved_write_frame(format.get(), packet.get()), "the movie cannot be written");
  }
}

// A null frame tells the encoder that no more will come, and the drain then collects the frames it
// was holding back.
void MovieWriter::State::encodeVideo(const AVFrame *frame) {
  check(avcodec_send_frame(video.get(), frame), "a frame cannot be encoded");
  drain(video.get(), videoStream);
}

void MovieWriter::State::encodeAudio(const AVFrame *frame) {
  check(avcodec_send_frame(audio.get(), frame), "the sound cannot be encoded");
  drain(audio.get(), audioStream);
}

// Sends whole encoder frames from the fifo (and what is left, at the end).
void MovieWriter::State::sendSamples(bool last) {
  const int frameSize = audio->frame_size;
  // With 2500 samples waiting and a frame size of 1024, two frames go out and 452 samples wait for
  // more; on the last call they go out as a short frame.
  while (av_audio_fifo_size(fifo.get()) >= frameSize || (last && av_audio_fifo_size(fifo.get()) > 0)) {
    const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
    // The encoder may still hold the previous buffer, so each round lets go of it and takes a new
    // one. That also clears the fields, which is why they are all set again.
    av_frame_unref(samples.get());
    samples->nb_samples = n;
    samples->format = audio->sample_fmt;
    samples->sample_rate = audio->sample_rate;
    check(av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout), "no memory for the sound");
    check(av_frame_get_buffer(samples.get(), 0), "no memory for the sound");
    if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(samples->data), n) != n)
      fail("the sound cannot be buffered");
    // Timestamps count from the movie's start: a track that begins at 0.5 s has its first sample
    // at 24000 at 48000 Hz, which keeps the sound in step with the picture.
    samples->pts = samplesSent + std::llround(trackStart * audio->sample_rate);
    samplesSent += n;
    encodeAudio(samples.get());
  }
}

// Sums `count` converted samples into the track where the source is.
void MovieWriter::State::addToMix(SoundSource &source, std::vector<std::vector<float>> &out, int count) {
  // Not negative, because feedSound never moves mixFrom past the position of a source that is
  // still adding samples.
  const auto at = static_cast<std::size_t>(source.placed - mixFrom);
  for (std::size_t c = 0; c < mix.size(); ++c) {
    // New elements are zero, so a stretch no sound has reached yet is silence that others can add
    // to.
    if (mix[c].size() < at + static_cast<std::size_t>(count)) mix[c].resize(at + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) mix[c][at + static_cast<std::size_t>(i)] += out[c][static_cast<std::size_t>(i)];
  }
  source.placed += count;
}

// Reads and converts one sound up to `untilSeconds` of the movie into the mix; at its end
// also what its resampler still holds.
void MovieWriter::State::feedSource(SoundSource &source, double untilSeconds, bool last) {
  if (source.done) return;
  const double rate = source.info.samplerate;
  // The last call takes everything up to `to`. Otherwise the time is turned into a file position
  // and held between `read` and `to`, so a sound that has not started yet reads nothing.
  const std::int64_t until =
      last ? source.to
           : std::clamp<std::int64_t>(source.from + std::llround((untilSeconds - source.start) * rate), source.read,
                                      source.to);
  const auto channels = static_cast<std::size_t>(audio->ch_layout.nb_channels);
  std::vector<float> in;
  constexpr std::int64_t kChunk = 1 << 14;
  // Converts one block and mixes it in. The resampler can return more or fewer samples than it was
  // given, so the space is sized by its own upper estimate, with at least one sample, and the
  // actual count is what moves the source on.
  auto convert = [&](const std::uint8_t **planes, int count) {
    const int outCount = std::max(1, swr_get_out_samples(source.resampler.get(), count));
    std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<std::size_t>(outCount)));
    std::vector<std::uint8_t *> outPlanes;
    for (auto &o : out) outPlanes.push_back(reinterpret_cast<std::uint8_t *>(o.data()));
    const int converted = swr_convert(source.resampler.get(), outPlanes.data(), outCount, planes, count);
    check(converted, "the sound cannot be converted");
    addToMix(source, out, converted);
    return converted;
  };
  while (source.read < until) {
    // Blocks of at most 16384 samples keep the buffers small however long the stretch is.
    const std::int64_t n = std::min(kChunk, until - source.read);
    in.resize(static_cast<std::size_t>(n * source.info.channels));
    const sf_count_t got = sf_readf_float(source.file.get(), in.data(), n);
    // Reading nothing before `until` means the file is shorter than its header says; stopping here
    // also keeps the loop from running forever.
    if (got <= 0) fail("the sound of " + source.sound.where + " cannot be read to its end");
    source.read += got;
    const auto *planes = reinterpret_cast<const std::uint8_t *>(in.data());
    convert(&planes, static_cast<int>(got));
  }
  // Until the file's part is finished, the resampler keeps its tail, which it needs to join the
  // next block without a gap.
  if (source.read < source.to) return;
  // Null input asks for what the resampler still holds, until it returns nothing.
  while (convert(nullptr, 0) > 0) {
  }
  source.done = true;
}

// Reads and converts the sounds up to `untilSeconds` of the movie, and encodes the track
// as far as every sound has reached: no sound adds to it there any more.
void MovieWriter::State::feedSound(double untilSeconds, bool last) {
  if (!audio) return;
  // `ready` is the furthest point that no unfinished source can still change. With one sound at
  // 48000 and unfinished and another done at 30000, it is 48000; once all are done, it is the
  // furthest end.
  std::int64_t ready = INT64_MAX, end = mixFrom;
  for (auto &source : sources) {
    feedSource(source, untilSeconds, last);
    if (!source.done) ready = std::min(ready, source.placed);
    end = std::max(end, source.placed);
  }
  if (ready == INT64_MAX) ready = end;
  const auto count = static_cast<int>(ready - mixFrom);
  if (count > 0) {
    // Covers gaps: if one sound ended at 1000 and the next starts at 5000, the 4000 samples
    // between them were never written and become silence.
    for (auto &m : mix)
      if (m.size() < static_cast<std::size_t>(count)) m.resize(static_cast<std::size_t>(count));
    std::vector<float *> planes;
    for (auto &m : mix) planes.push_back(m.data());
    check(av_audio_fifo_realloc(fifo.get(), av_audio_fifo_size(fifo.get()) + count), "no memory for the sound");
    if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(planes.data()), count) != count)
      fail("the sound cannot be buffered");
    // The erase and the new mixFrom belong together: element 0 must stay the sample that mixFrom
    // names.
    for (auto &m : mix) m.erase(m.begin(), m.begin() + count);
    mixFrom = ready;
  }
  sendSamples(last);
  // Flushes the encoder, which accepts no more sound after this, so `last` may be passed once.
  if (last) encodeAudio(nullptr);
}

MovieWriter::MovieWriter(std::filesystem::path target, MovieSettings settings) : state_(std::make_unique<State>()) {
  state_->target = std::move(target);
  state_->settings = std::move(settings);
  // The negated comparison refuses NaN as well as zero and negative rates; an infinite rate needs
  // its own test.
  if (!(state_->settings.framesPerSecond > 0) || !std::isfinite(state_->settings.framesPerSecond))
    throw HostError(state_->target.string() + ": a movie needs a frame rate above 0");
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not the run's to print
  // Comes before the output file is opened, so an unreadable sound fails without a temporary
  // having been made.
  state_->openSounds();
  state_->file.emplace(state_->target);
}

MovieWriter::~MovieWriter() = default;  // the OutputFile removes an unfinished temporary

void MovieWriter::addFrame(const Image &image) {
  State &s = *state_;
  if (!s.format) s.start(image.width, image.height);
  // The scaler, the RGB buffer and the encoder are all set up for the first frame's size.
  if (image.width != s.width || image.height != s.height)
    s.fail("frame " + std::to_string(s.settings.first + s.frames) + " is " + std::to_string(image.width) + "x" +
           std::to_string(image.height) + ", the movie " + std::to_string(s.width) + "x" + std::to_string(s.height));
  for (std::size_t i = 0, n = image.pixels(); i < n; ++i) {
    s.rgb[3 * i] = toByte(image.red[i]);
    s.rgb[3 * i + 1] = toByte(image.green[i]);
    s.rgb[3 * i + 2] = toByte(image.blue[i]);
  }
  // The encoder may still refer to the previous picture's data; this gives the frame a buffer of
  // its own before it is overwritten.
  s.check(av_frame_make_writable(s.picture.get()), "no memory for a frame");
  const std::uint8_t *src[1] = {s.rgb.data()};
  const int stride[1] = {3 * s.width};
  sws_scale(s.scaler.get(), src, stride, 0, s.height, s.picture->data, s.picture->linesize);
  s.picture->pts = s.frames++;
  s.encodeVideo(s.picture.get());
  // `frames` has already been advanced, so the time is the end of this frame: 1/30 s after the
  // first one at 30 frames per second. Feeding sound frame by frame keeps both streams close
  // together in the file.
  s.feedSound(static_cast<double>(s.frames) / s.settings.framesPerSecond, false);
}

void MovieWriter::finish() {
  State &s = *state_;
  if (!s.format) s.fail("has no frames");
  // Both encoders have to be emptied before the trailer, because the index it writes must list
  // every packet.
  s.encodeVideo(nullptr);
  s.feedSound(0, true);
  s.check(av_write_trailer(s.format.get()), "the movie's index cannot be written");
  // Pushes the last buffered bytes into the file; a write error can surface only here, so it is
  // tested before the commit makes the movie visible.
  avio_flush(s.io.get());
  if (s.io->error < 0) s.fail("cannot be written", s.io->error);
  s.file->commit();
}

double MovieWriter::soundSeconds() const {
  const State &s = *state_;
  // Sounds of 2 s from 0.5 s and 3 s from 1 s end at 4 s, so the track lasts 3.5 s, silence
  // between sounds included.
  double end = s.trackStart;
  for (const auto &source : s.sources)
    end = std::max(end, source.start + static_cast<double>(source.to - source.from) / source.info.samplerate);
  return end - s.trackStart;
}

const std::filesystem::path &MovieWriter::target() const { return state_->target; }

void movieOfFrames(const std::filesystem::path &folder, const std::filesystem::path &target,
                   const MovieSettings &settings) {
  MovieWriter movie(target, settings);
  for (std::int64_t f = settings.first; f <= settings.last; ++f) {
    const std::filesystem::path frame = folder / renderedFrameFile(static_cast<std::int32_t>(f));
    // With an error code the test does not throw: a path that cannot be examined counts as a
    // missing frame. Leaving by the exception destroys `movie` unfinished, so no target appears.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(frame, ec))
      throw HostError(frame.string() + ": no such frame: the movie needs every frame of " +
                      std::to_string(settings.first) + " to " + std::to_string(settings.last));
    movie.addFrame(readPng(frame));
  }
  movie.finish();
}

}  // namespace zq
