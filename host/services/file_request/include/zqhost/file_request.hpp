// "File Request 2": the host asks for a file name. Answers come from a script (a queue a
// test or a scene run fills) and, when the script is empty, from an answer source (the
// zqhost command's command line, or a question on its terminal).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "zq_file_request.h"
#include "zqhost/host.hpp"

namespace zq {

// One answer to a file request.
struct FileAnswer {
  enum class Kind {
    Path,    // the user chose this file
    Cancel,  // the user cancelled: the request gives ZQ_FILE_REQUEST_CANCELLED
    NoName,  // the request completed (0) without a name: word 6 becomes null
  };
  Kind kind = Kind::Cancel;
  std::string path;

  static FileAnswer choose(std::string path) { return {Kind::Path, std::move(path)}; }
  static FileAnswer cancel() { return {Kind::Cancel, {}}; }
  static FileAnswer noName() { return {Kind::NoName, {}}; }
};

// A request as the host saw it, with how it was answered.
struct FileRequestSeen {
  std::int32_t code = 0;
  std::int32_t version = 0;
  std::int32_t flags = 0;
  std::string title;
  std::string fileType;
  std::string folder;
  std::string baseName;
  std::int32_t resultSize = 0;
  std::int32_t reserved8 = 0;
  bool bufferWasEmpty = false;  // the result buffer's first character was 0
  FileAnswer answer;
  std::int32_t result = 0;  // what the request gave back
};

class FileRequests final : public ServiceSet {
 public:
  void install(Host &host) override;

  // The script: answers used in order, one per request.
  void queue(FileAnswer answer) { script_.push_back(std::move(answer)); }
  std::size_t pending() const { return script_.size(); }

  // Asked when the script is empty. Without one, an unscripted request is cancelled.
  using AnswerSource = std::function<FileAnswer(const FileRequestSeen &)>;
  void setAnswerSource(AnswerSource source) { source_ = std::move(source); }

  // An answer source that asks on a terminal: prints the request and reads one line;
  // an empty line cancels, "-" completes without a name, anything else is the path.
  static AnswerSource terminal(std::istream &in, std::ostream &out);

  // Every request served, oldest first.
  const std::vector<FileRequestSeen> &requests() const { return seen_; }

  // The service itself, as modules call it.
  std::int32_t serve(std::int32_t code, FileRequestRecord *request);

 private:
  std::deque<FileAnswer> script_;
  AnswerSource source_;
  std::vector<FileRequestSeen> seen_;
};

}  // namespace zq
