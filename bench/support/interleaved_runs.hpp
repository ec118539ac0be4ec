// Starts Google Benchmark with five repetitions in random order and only the medians
// reported, so that a path and the reference it is judged against see the same machine
// load and their ratio holds on a busy machine. Flags given on the command line come
// later and win.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace zq::bench {

// False when the command line holds a flag the library does not know (it says which).
inline bool initializeInterleaved(int argc, char **argv) {
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::vector<char *> args{argv[0], repetitions, interleave, aggregates};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace zq::bench
