/*
 * Stores messages and update notices in order of arrival, then calls the optional hook with the
 * stored entry, already in the log.
 */
#include "zqhost/messages.hpp"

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

}  // namespace zq
