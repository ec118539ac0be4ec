// The check every fuzz target makes after each input: nothing a module or library made is
// left (host objects, toolkit blocks, waves) and no misuse was recorded. A finding aborts,
// so the fuzzer keeps the input that caused it.
#pragma once

#include <string>
#include <vector>

#include "zqhost/host.hpp"

namespace zq::fuzz {

// Every leftover and misuse, one line each: the host's accounting (which includes the
// audio library's waves and misuses) and the toolkit's live blocks, open windows and
// violations.
std::vector<std::string> leftovers(Host &host);

// Prints what was left, with the target's name, and aborts; returns when nothing was,
// after forgetting the host's logs (see forgetLogs).
void requireNothingLeft(Host &host, const char *target);

// Drops what the host records of earlier inputs (service lookups, messages, update
// notices, the trace). A target's host lives for the whole campaign, and libFuzzer runs a
// full leak scan after every input that ends with more allocations than frees: logs that
// only grow would make every input pay for that scan.
void forgetLogs(Host &host);

// Prints the message and aborts: a finding that is not a leftover.
[[noreturn]] void fail(const char *target, const std::string &message);

// A folder of the running process for the files a target writes its input to.
std::string scratchFolder();

}  // namespace zq::fuzz
