// "File Request 2": load requests answered from the script, the answer source, or
// cancelled; what the host writes into the record.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "zq_file_request.h"
#include "zqhost/file_request.hpp"
#include "zqhost/host.hpp"

namespace {

// Keeps the record and the buffer it points to side by side as members, so a test can call the
// request repeatedly and look at what was written. Each test starts with an empty buffer and a
// fresh host.
class FileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This service is a function and not a table of functions, so the looked-up pointer is cast to
    // a function type.
    request = reinterpret_cast<FileRequestFunc>(host.services().lookup(ZQ_FILE_REQUEST_2));
    ASSERT_NE(request, nullptr);
    buffer[0] = '\0';
    record = {1, 0, "Load Audio", "Audio", "", "old.wav", buffer, sizeof buffer, 0};
  }
  zq::FileRequests &files() { return host.set<zq::FileRequests>(); }

  zq::Host host;
  FileRequestFunc request = nullptr;
  char buffer[64];
  FileRequestRecord record{};
};

TEST_F(FileRequestTest, AnswersFromTheScriptInOrder) {
  // Answers are used up first in, first out, one for each accepted request.
  files().queue(zq::FileAnswer::choose("/sounds/a.wav"));
  files().queue(zq::FileAnswer::cancel());
  files().queue(zq::FileAnswer::noName());

  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  EXPECT_EQ(record.result, buffer);
  EXPECT_STREQ(buffer, "/sounds/a.wav");

  buffer[0] = '\0';
  // Cancelling leaves both the result pointer and the emptied buffer as they were; only the return
  // code tells.
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_CANCELLED);
  EXPECT_EQ(record.result, buffer);
  EXPECT_EQ(buffer[0], '\0');

  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  // The return code is 0, just as for a chosen name, so a caller has to test result for null
  // before reading it.
  EXPECT_EQ(record.result, nullptr) << "completed without a name";
  EXPECT_EQ(files().pending(), 0u);

  const auto &seen = files().requests();
  // Cancelled and nameless requests are logged too, not only those that gave a name.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Load Audio");
  EXPECT_EQ(seen[0].fileType, "Audio");
  EXPECT_EQ(seen[0].baseName, "old.wav");
  EXPECT_EQ(seen[0].resultSize, 64);
  EXPECT_TRUE(seen[0].bufferWasEmpty);
  EXPECT_EQ(seen[1].result, ZQ_FILE_REQUEST_CANCELLED);
}

TEST_F(FileRequestTest, UnscriptedRequestsAskTheSourceOrAreCancelled) {
  // With nothing queued and no source set, a request counts as cancelled.
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_CANCELLED);
  std::string asked;
  files().setAnswerSource([&](const zq::FileRequestSeen &seen) {
    asked = seen.title;
    return zq::FileAnswer::choose("from-source.flac");
  });
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  EXPECT_EQ(asked, "Load Audio");
  EXPECT_STREQ(buffer, "from-source.flac");
}

TEST_F(FileRequestTest, TheTerminalSourceReadsOneLinePerRequest) {
  // A path, a dash, an empty line, then the end of input. The dash completes without a name; the
  // empty line and the end both cancel.
  std::istringstream in("/tmp/typed.wav\n-\n\n");
  std::ostringstream out;
  files().setAnswerSource(zq::FileRequests::terminal(in, out));
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  EXPECT_STREQ(buffer, "/tmp/typed.wav");
  EXPECT_NE(out.str().find("Load Audio (Audio) [now: old.wav]"), std::string::npos) << out.str();
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  EXPECT_EQ(record.result, nullptr);
  // The nameless answer set result to null, and a record with a null result would be refused
  // before the source is asked.
  record.result = buffer;
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_CANCELLED);
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_CANCELLED) << "input ended";
}

TEST_F(FileRequestTest, ANameThatDoesNotFitIsRefusedNotCut) {
  // With the terminating zero, 64 characters need 65 bytes and are refused, while 63 fill the
  // 64-byte buffer exactly.
  files().queue(zq::FileAnswer::choose(std::string(64, 'x')));
  files().queue(zq::FileAnswer::choose(std::string(63, 'y')));
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_TOO_LONG);
  EXPECT_EQ(buffer[0], '\0');
  // The refused name was used up, so this request gets the second answer.
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), 0);
  EXPECT_EQ(std::strlen(buffer), 63u);
}

TEST_F(FileRequestTest, RefusesBadRecordsAndOtherCodes) {
  files().queue(zq::FileAnswer::choose("kept.wav"));
  EXPECT_EQ(request(2, &record), ZQ_FILE_REQUEST_BAD_CODE);
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, nullptr), ZQ_FILE_REQUEST_BAD_RECORD);
  record.resultSize = 0;
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_BAD_RECORD);
  // Put back so that the null result is the only thing wrong with the next record.
  record.resultSize = sizeof buffer;
  record.result = nullptr;
  EXPECT_EQ(request(ZQ_FILE_REQUEST_LOAD, &record), ZQ_FILE_REQUEST_BAD_RECORD);
  // Refusals happen before an answer is taken, so the queued one is still there after four bad
  // calls.
  EXPECT_EQ(files().pending(), 1u) << "no answer was used up";
  // Four calls were refused but three violations recorded: not every refusal counts as misuse.
  EXPECT_EQ(host.accounting().violations().size(), 3u);
}

}  // namespace
