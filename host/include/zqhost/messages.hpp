// "Info Messages" and "Instance Update" as the host records them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zq {

enum class MessageLevel { Info, Error, Warning };

struct Message {
  MessageLevel level;
  std::string first;
  std::string second;
  bool operator==(const Message &) const = default;
};

class MessageLog {
 public:
  void add(Message m);
  const std::vector<Message> &all() const { return messages_; }
  void clear() { messages_.clear(); }
  // Called for every message as it comes (the command prints them to standard error).
  std::function<void(const Message &)> onMessage;

 private:
  std::vector<Message> messages_;
};

// The command's printer of the host's messages: each, as it comes, on standard error as
// "zqhost: FIRST: SECOND" (or "zqhost: FIRST"); only the errors when `errorsOnly`.
void printMessages(MessageLog &log, bool errorsOnly = false);

struct UpdateNotice {
  std::string className;
  const void *instance;
};

class UpdateLog {
 public:
  void add(UpdateNotice n);
  const std::vector<UpdateNotice> &all() const { return notices_; }
  std::size_t count() const { return notices_.size(); }
  std::size_t countFor(const void *instance) const;
  void clear() { notices_.clear(); }
  std::function<void(const UpdateNotice &)> onUpdate;

 private:
  std::vector<UpdateNotice> notices_;
};

}  // namespace zq
