#include "phone_recogniser.hpp"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>

#include "ckd_alloc.h"
#include "err.h"
#include "fsg_model.h"
#include "lipsync_error.hpp"

namespace zq::lipsync {

namespace {

// The phones of the US English model (its mdef), each added to the dictionary as a word of
// its own ("ph_aa" is AA), so that a grammar of them aligns phone by phone and the
// recogniser's word segments are the phones' times.
constexpr const char *kModelPhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
                                        "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
                                        "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH"};

// The word of a silence in the alignment's grammar.
constexpr const char *kSilenceWord = "ph_sil";

std::string phoneWord(const std::string &phone) {
  std::string word = "ph_";
  for (char c : phone) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

std::string phoneOfWord(const std::string &word) {
  if (word == kSilenceWord) return "SIL";
  if (word.rfind("ph_", 0) != 0) return word;
  std::string phone;
  for (char c : word.substr(3)) phone += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return phone;
}

constexpr const char *kAlignSearch = "zq_align";
constexpr const char *kPhoneSearch = "zq_phones";

// How much later the aligned phones start than the grammar search's segments say: their
// first frames come 7 ms early on the median against espeak-ng's phoneme events on the
// timing calibration's sentences (tests/lipsync/timing_calibration_test.cpp). Phone
// recognition's segments start within 2 ms of the spoken ones there and are not moved.
constexpr double kAlignedSegmentDelay = 0.007;

// The alignment's beams (below).
constexpr double kAlignmentBeam = 1e-200;

// The words' phones in a row, a silence allowed between words and at either end but not
// inside a word: with the recogniser's own fillers at every step, it put silences in the
// middle of words and the mouth at rest with them. A word of several pronunciations is as
// many paths side by side from the state before it to the one after it. Built as the
// graph itself rather than as a grammar's text, whose parser keeps some of what it
// allocates.
//   boundary --ph_sil--> before  (or straight on, by a null step)
//   before --phone--> ... --> after (one path per pronunciation)  after --null--> next boundary
fsg_model_t *alignmentGrammar(const std::vector<WordPronunciations> &words, logmath_t *logmath, float weight) {
  int32 states = 2 * static_cast<int32>(words.size() + 1);
  for (const auto &ways : words)
    for (const auto &way : ways) states += static_cast<int32>(way.size());
  fsg_model_t *fsg = fsg_model_init(kAlignSearch, logmath, weight, states);
  const int32 silence = fsg_model_word_add(fsg, kSilenceWord);
  const int32 half = logmath_log(logmath, 0.5);
  int32 last = 0;  // the highest state used so far
  auto boundary = [&](int32 from) {
    const int32 to = ++last;
    fsg_model_trans_add(fsg, from, to, half, silence);
    fsg_model_null_trans_add(fsg, from, to, half);
    return to;
  };
  fsg->start_state = 0;
  int32 before = boundary(0);
  for (const auto &ways : words) {
    // A state of its own after the word, so that the next boundary's silence or null step
    // leaves from where the word ends, whichever way it was said.
    const int32 after = ++last;
    for (const auto &way : ways) {
      int32 at = before;
      for (std::size_t i = 0; i < way.size(); ++i) {
        const int32 to = i + 1 == way.size() ? after : ++last;
        fsg_model_trans_add(fsg, at, to, 0, fsg_model_word_add(fsg, phoneWord(way[i]).c_str()));
        at = to;
      }
    }
    const int32 next = ++last;
    fsg_model_null_trans_add(fsg, after, next, 0);
    before = boundary(next);
  }
  fsg->final_state = before;
  return fsg;
}

// Whether `found`'s phones, silences apart, are the words' in order, each in one of its
// pronunciations: the search reached the grammar's end rather than stopping part way.
bool saysEveryWord(const std::vector<TimedPhone> &found, const std::vector<WordPronunciations> &words) {
  std::vector<std::string> said;
  for (const auto &p : found)
    if (p.phone != "SIL") said.push_back(p.phone);
  // The positions in `said` reachable after each word; a word's pronunciations may share
  // a beginning ("for" F AO R, F ER, F R ER), so every one is followed.
  std::set<std::size_t> at = {0};
  for (const auto &ways : words) {
    std::set<std::size_t> next;
    for (std::size_t from : at)
      for (const auto &way : ways)
        if (from + way.size() <= said.size() &&
            std::equal(way.begin(), way.end(), said.begin() + static_cast<std::ptrdiff_t>(from)))
          next.insert(from + way.size());
    at = std::move(next);
  }
  return at.count(said.size()) > 0;
}

}  // namespace

std::filesystem::path defaultModelFolder() { return ZQ_POCKETSPHINX_MODEL_DIR "/en-us"; }

PhoneRecogniser::PhoneRecogniser(const std::filesystem::path &folder) {
  // The library logs every step of its work to standard error: the command's output is its own.
  err_set_logfp(nullptr);
  const std::string hmm = (folder / "en-us").string();
  const std::string dict = (folder / "cmudict-en-us.dict").string();
  const std::string phoneLm = (folder / "en-us-phone.lm.bin").string();
  for (const auto &needed : {hmm, dict, phoneLm})
    if (!std::filesystem::exists(needed))
      throw LipsyncError(needed + ": the recogniser's US English model is missing (Debian's pocketsphinx-en-us)");
  // Phone recognition with the phone language model and wide beams: every frame's phone
  // matters, not a likely sentence. Phones without their neighbours' context
  // (-allphone_ci) were some 25 times faster than with it and as good or better on the
  // tests' speech. The language model's weight and the phone insertion reward were
  // chosen on the timing calibration's sentences (tests/lipsync), not the synthetic
  // speech test's: a light language model (0.2 against 1) and a reward for each phone
  // (-wip 100 against the default 0.65) keep short consonants the search otherwise
  // swallowed into their neighbours: 55.5 % of the calibration's frames right against
  // 50.6 % when they were chosen. The front end keeps every frame (-remove_silence no):
  // its voice detector drops frames it judges silent, and the segments' frame numbers then
  // count only the frames kept, so everything after a dropped stretch (a recording that
  // starts with digital silence) came early by its length.
  // clang-format off
  std::vector<std::string> args = {"zqhost", "-hmm", hmm, "-dict", dict,
                                   "-allphone_ci", "yes", "-lw", "0.2", "-wip", "100",
                                   "-beam", "1e-20", "-pbeam", "1e-20",
                                   "-backtrace", "no", "-logfn", "/dev/null", "-remove_silence", "no"};
  // clang-format on
  std::vector<char *> argv;
  for (auto &arg : args) argv.push_back(arg.data());
  cmd_ln_t *config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (!config) throw LipsyncError(folder.string() + ": the recogniser refused its settings");
  decoder_ = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder_) throw LipsyncError(folder.string() + ": the recogniser could not load its model");
  // A search of its own name (asking the decoder for its default one leaks an iterator).
  if (ps_set_allphone_file(decoder_, kPhoneSearch, phoneLm.c_str()) < 0)
    throw LipsyncError(phoneLm + ": the recogniser could not load its phone language model");
  framesPerSecond_ = static_cast<int>(cmd_ln_int32_r(ps_get_config(decoder_), "-frate"));
  for (const char *phone : kModelPhones) ps_add_word(decoder_, phoneWord(phone).c_str(), phone, FALSE);
  ps_add_word(decoder_, kSilenceWord, "SIL", FALSE);
}

PhoneRecogniser::~PhoneRecogniser() {
  if (decoder_) ps_free(decoder_);
}

WordPronunciations PhoneRecogniser::dictionaryPronunciations(const std::string &word) {
  WordPronunciations ways;
  // The dictionary names a word's variants "word(2)", "word(3)", ... in a row.
  for (int n = 1;; ++n) {
    char *found = ps_lookup_word(decoder_, (n == 1 ? word : word + "(" + std::to_string(n) + ")").c_str());
    if (!found) break;
    std::istringstream in(found);
    ckd_free(found);
    std::vector<std::string> phones;
    for (std::string phone; in >> phone;) phones.push_back(phone);
    ways.push_back(std::move(phones));
  }
  return ways;
}

std::vector<TimedPhone> PhoneRecogniser::decode(std::span<const std::int16_t> samples, double delay) {
  if (ps_start_utt(decoder_) < 0) throw LipsyncError("the recogniser could not start");
  ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
  ps_end_utt(decoder_);
  std::vector<TimedPhone> phones;
  if (!ps_get_hyp(decoder_, nullptr)) return phones;
  for (ps_seg_t *seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    int first = 0, last = 0;
    ps_seg_frames(seg, &first, &last);
    const std::string word = ps_seg_word(seg);
    if (word == "(NULL)") continue;
    phones.push_back({phoneOfWord(word), static_cast<double>(first) / framesPerSecond_ + delay,
                      static_cast<double>(last + 1) / framesPerSecond_ + delay});
  }
  return phones;
}

std::vector<TimedPhone> PhoneRecogniser::recognise(std::span<const std::int16_t> samples) {
  if (ps_set_search(decoder_, kPhoneSearch) < 0) throw LipsyncError("the recogniser lost its phone search");
  return decode(samples, 0);
}

std::optional<std::vector<TimedPhone>> PhoneRecogniser::align(std::span<const std::int16_t> samples,
                                                              const std::vector<WordPronunciations> &words) {
  if (words.empty()) return std::nullopt;
  cmd_ln_t *config = ps_get_config(decoder_);
  // The grammar is one line of phones, so pruning it saves next to nothing: beams so wide
  // that no path is cut. At 1e-80 the right path fell out of the beam on two of the timing
  // calibration's ten sentences, whose dialog then fell back to recognition; at
  // recognition's 1e-20 it did on most of espeak-ng's speech.
  cmd_ln_set_float_r(config, "-beam", kAlignmentBeam);
  cmd_ln_set_float_r(config, "-pbeam", kAlignmentBeam);
  cmd_ln_set_float_r(config, "-wbeam", kAlignmentBeam);
  cmd_ln_set_boolean_r(config, "-fsgusefiller", FALSE);
  // The grammar leaves no choice but where the silences go: a plain weight of 1 and the
  // default insertion penalty, not recognition's reward for every phone, which would
  // reward each optional silence as much as a phone.
  cmd_ln_set_float_r(config, "-lw", 1.0);
  cmd_ln_set_float_r(config, "-wip", 0.65);
  fsg_model_t *grammar = alignmentGrammar(words, ps_get_logmath(decoder_), 1.0f);
  const bool set = ps_set_fsg(decoder_, kAlignSearch, grammar) >= 0;
  fsg_model_free(grammar);  // the search holds its own reference
  if (!set || ps_set_search(decoder_, kAlignSearch) < 0)
    throw LipsyncError("the recogniser refused the dialog's phones as a grammar");
  std::vector<TimedPhone> found = decode(samples, kAlignedSegmentDelay);
  if (!saysEveryWord(found, words)) return std::nullopt;
  return found;
}

}  // namespace zq::lipsync
