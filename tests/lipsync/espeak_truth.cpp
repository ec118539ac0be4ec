/*
 * Speaks a text with espeak-ng and returns the sound with the phones said and their times.
 * speakWithPhonemes starts the library once, points the shared capturing at a local Capture and
 * runs the synthesis, during which collect adds samples and phoneme events. An event has only a
 * start, so a phone ends where the next event begins, or with the sound. Calls must not overlap,
 * because they share that pointer.
 */
#include "espeak_truth.hpp"

#include <espeak-ng/speak_lib.h>

#include <stdexcept>

#include "espeak_phones.hpp"

namespace zq::test {

namespace {

struct Event {
  std::string name;
  double seconds = 0;
};

struct Capture {
  std::vector<float> samples;
  std::vector<Event> events;
};

Capture *capturing = nullptr;

int collect(short *wave, int count, espeak_EVENT *events) {
  // The wave is null when there are no samples to deliver. Dividing by 32768 maps 16-bit samples
  // to -1.0 up to just below 1.0.
  if (wave)
    for (int i = 0; i < count; ++i) capturing->samples.push_back(static_cast<float>(wave[i]) / 32768.0f);
  // The list has no count and ends at its terminator event. Positions are in milliseconds: 250
  // becomes 0.25.
  for (; events->type != espeakEVENT_LIST_TERMINATED; ++events)
    if (events->type == espeakEVENT_PHONEME)
      capturing->events.push_back({events->id.string, events->audio_position / 1000.0});
  return 0;
}

int startEspeak() {
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                     espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) throw std::runtime_error("espeak-ng did not start");
  return rate;
}

}  // namespace

SpokenTruth speakWithPhonemes(const std::string &text) {
  static const int rate = startEspeak();
  Capture capture;
  capturing = &capture;
  // Set again each time: lip-sync's own letter-to-sound may have started the library anew.
  espeak_SetSynthCallback(collect);
  espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  capturing = nullptr;
  SpokenTruth truth;
  truth.sound = {std::move(capture.samples), rate};
  const double end = truth.sound.seconds();
  for (std::size_t i = 0; i < capture.events.size(); ++i) {
    const double start = capture.events[i].seconds;
    const double stop = i + 1 < capture.events.size() ? capture.events[i + 1].seconds : end;
    // An event with no duration gives no phone.
    if (stop <= start) continue;
    const std::string &name = capture.events[i].name;
    auto phones = lipsync::arpabetOfEspeak(name);
    if (lipsync::isEspeakPause(name)) phones = {"SIL"};
    if (phones.empty()) {
      // The name is reported, and its time is kept as silence so that the phones leave no gap.
      truth.unknown.push_back(name);
      phones = {"SIL"};
    }
    // A phoneme of two phones (espeak-ng's "A@") shares its time between them.
    const double step = (stop - start) / static_cast<double>(phones.size());
    // Two phones from 0.20 to 0.30 get 0.20 to 0.25 and 0.25 to 0.30.
    for (std::size_t p = 0; p < phones.size(); ++p)
      truth.phones.push_back({phones[p], start + step * p, start + step * (p + 1)});
  }
  return truth;
}

}  // namespace zq::test
