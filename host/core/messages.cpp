/*
 * Keeps messages and update notices in order of arrival, storing each before its callback is told
 * of it.
 */
#include "zqhost/messages.hpp"

#include <cstdio>

namespace zq {

void MessageLog::add(Message m) {
  messages_.push_back(std::move(m));
  if (onMessage) onMessage(messages_.back());
}

void UpdateLog::add(UpdateNotice n) {
  notices_.push_back(std::move(n));
  if (onUpdate) onUpdate(notices_.back());
}

std::size_t UpdateLog::countFor(const void *instance) const {
  std::size_t n = 0;
  for (const auto &u : notices_) n += u.instance == instance;
  return n;
}

void printMessages(MessageLog &log, bool errorsOnly) {
  // Replaces any callback already set; messages logged earlier are not printed. First "a" and
  // second "b" print as "zqhost: a: b".
  log.onMessage = [errorsOnly](const Message &m) {
    if (errorsOnly && m.level != MessageLevel::Error) return;
    std::fprintf(stderr, "zqhost: %s%s%s\n", m.first.c_str(), m.second.empty() ? "" : ": ", m.second.c_str());
  };
}

}  // namespace zq
