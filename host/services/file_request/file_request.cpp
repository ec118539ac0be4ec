// "File Request 2" with request code 3 (load): answered from the script, then from the
// answer source, else cancelled.
#include "zqhost/file_request.hpp"

#include <cstring>
#include <istream>
#include <ostream>

namespace zq {

namespace {

// The module calls a plain function without a context pointer, so the current host's service set
// is looked up on each call.
std::int32_t fileRequest(std::int32_t code, FileRequestRecord *request) {
  return Host::current().set<FileRequests>().serve(code, request);
}

// A text from the module's record, read up to its terminator or a sane limit.
std::string recordText(const char *text) {
  if (!text) return {};
  // strnlen stops at 4096 bytes, so a longer text is cut there and a missing terminator does not
  // let the read run on.
  return std::string(text, strnlen(text, 4096));
}

// Copies the texts out of the record, so what is kept in seen_ does not depend on the module's
// memory after the call.
FileRequestSeen seenOf(std::int32_t code, const FileRequestRecord &r) {
  FileRequestSeen s;
  s.code = code;
  s.version = r.version;
  s.flags = r.flags;
  s.title = recordText(r.title);
  s.fileType = recordText(r.fileType);
  s.folder = recordText(r.folder);
  s.baseName = recordText(r.baseName);
  s.resultSize = r.resultSize;
  s.reserved8 = r.reserved8;
  // Has to be read before an answer is written, because the chosen path goes into this same
  // buffer. The null and size tests come first to guard the read.
  s.bufferWasEmpty = r.result && r.resultSize > 0 && r.result[0] == '\0';
  return s;
}

const char *kindText(FileAnswer::Kind k) {
  switch (k) {
    case FileAnswer::Kind::Path: return "path";
    case FileAnswer::Kind::Cancel: return "cancel";
    case FileAnswer::Kind::NoName: return "no name";
  }
  return "?";
}

}  // namespace

void FileRequests::install(Host &host) { host.services().addFunction(ZQ_FILE_REQUEST_2, &fileRequest); }

std::int32_t FileRequests::serve(std::int32_t code, FileRequestRecord *request) {
  Host &host = Host::current();
  auto finish = [&](FileRequestSeen seen, std::int32_t result) {
    seen.result = result;
    host.trace().record(ZQ_FILE_REQUEST_2, 0,
                        {traced(code), traced(request), traced(seen.title), traced(kindText(seen.answer.kind)),
                         traced(seen.answer.path)},
                        traced(result));
    seen_.push_back(std::move(seen));
    return result;
  };

  if (!request || !request->result || request->resultSize < 1) {
    host.accounting().violation(
        "File Request 2 called with a null record, a null result buffer or a buffer size "
        "below 1 (word 7)");
    FileRequestSeen seen;
    if (request) seen = seenOf(code, *request);
    seen.code = code;
    return finish(std::move(seen), ZQ_FILE_REQUEST_BAD_RECORD);
  }
  FileRequestSeen seen = seenOf(code, *request);
  if (code != ZQ_FILE_REQUEST_LOAD) return finish(std::move(seen), ZQ_FILE_REQUEST_BAD_CODE);

  if (!script_.empty()) {
    seen.answer = std::move(script_.front());
    script_.pop_front();
  } else if (source_) {
    seen.answer = source_(seen);
  } else {
    seen.answer = FileAnswer::cancel();
  }

  switch (seen.answer.kind) {
    case FileAnswer::Kind::Cancel: return finish(std::move(seen), ZQ_FILE_REQUEST_CANCELLED);
    case FileAnswer::Kind::NoName: request->result = nullptr; return finish(std::move(seen), 0);
    case FileAnswer::Kind::Path: break;
  }
  // A name that does not fit the caller's buffer is refused rather than cut: a cut path
  // names another file.
  const std::string &path = seen.answer.path;
  if (path.size() + 1 > static_cast<std::size_t>(request->resultSize))
    return finish(std::move(seen), ZQ_FILE_REQUEST_TOO_LONG);
  std::memcpy(request->result, path.c_str(), path.size() + 1);
  return finish(std::move(seen), 0);
}

// The returned source holds both streams by reference, so they must outlive it.
FileRequests::AnswerSource FileRequests::terminal(std::istream &in, std::ostream &out) {
  return [&in, &out](const FileRequestSeen &seen) {
    out << seen.title;
    if (!seen.fileType.empty()) out << " (" << seen.fileType << ")";
    if (!seen.baseName.empty()) out << " [now: " << seen.baseName << "]";
    out << "\n  file name (empty line: cancel, \"-\": none): " << std::flush;
    std::string line;
    // End of input or a failed read cancels just as an empty line does.
    if (!std::getline(in, line) || line.empty()) return FileAnswer::cancel();
    // Only a lone dash means no name; a line such as "-a" is taken as a path.
    if (line == "-") return FileAnswer::noName();
    return FileAnswer::choose(line);
  };
}

ZQ_HOST_SERVICE_SET(FileRequests);

}  // namespace zq
