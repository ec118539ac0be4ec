// Save and load streams: what a module writes comes back as it was, and a reader of a
// truncated or corrupt stream gets short reads, never a crash or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "zqhost/stream.hpp"

namespace {

constexpr BlockDescriptor kForm = {0x4D46524D, "MorfForm"};
constexpr BlockDescriptor kOther = {0x4F544852, "Other"};
// An entry with id 0 ends the list. findBlock also returns 0 for "none found", so 0 cannot serve
// as the id of a block to look for.
constexpr BlockDescriptor kFormList[] = {kForm, {0, nullptr}};

// Writes, in order: the integers 2 and -7, the text "Mouth", an Other block, a Form block holding
// "Open", 0.1 and a nested Other block, and a last integer -7. The round trip test reads against
// this layout, so the two must change together.
zq::SavedItems writeSample() {
  zq::StreamWriter w;
  const SaveStream *s = w.record();
  const std::int32_t two[] = {2, -7};
  const float tenth = 0.1f;
  s->writeInts(s->data, two, 2);
  s->writeText(s->data, "Mouth");
  s->beginBlock(s->data, &kOther, 0);
  s->writeText(s->data, "skipped");
  s->endBlock(s->data);
  s->beginBlock(s->data, &kForm, 0);
  s->writeText(s->data, "Open");
  s->writeFloats(s->data, &tenth, 1);
  s->beginBlock(s->data, &kOther, 0);  // nested to any depth
  s->writeInts(s->data, two, 1);
  s->endBlock(s->data);
  s->endBlock(s->data);
  s->writeInts(s->data, two + 1, 1);
  // An EXPECT and not an ASSERT, since ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_EQ(w.openBlocks(), 0);
  return w.take();
}

TEST(Stream, RoundTripWithNestedAndUnknownBlocks) {
  zq::SavedItems items = writeSample();
  zq::StreamReader r(items);
  const LoadStream *l = r.record();

  // One element more than was written: the 99 shows whether the reader touches what it did not
  // fill.
  std::int32_t ints[3] = {0, 0, 99};
  EXPECT_EQ(l->readInts(l->data, ints, 3), 2) << "a read stops where the integers stop";
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], -7);
  EXPECT_EQ(ints[2], 99) << "elements not read are left alone";
  char name[16];
  // The length returned leaves out the terminator: 5 for "Mouth", which takes 6 bytes of the
  // buffer.
  EXPECT_EQ(l->readText(l->data, name, sizeof name), 5);
  EXPECT_STREQ(name, "Mouth");

  EXPECT_EQ(l->findBlock(l->data, kFormList), kForm.id) << "the Other block is passed over";
  EXPECT_EQ(l->readText(l->data, name, sizeof name), 4);
  EXPECT_STREQ(name, "Open");
  float f = 0;
  EXPECT_EQ(l->readFloats(l->data, &f, 1), 1);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(l->readFloats(l->data, &f, 1), 0) << "no float where a block stands";
  l->endBlock(l->data);  // passes over the nested block

  std::int32_t last = 0;
  EXPECT_EQ(l->readInts(l->data, &last, 1), 1);
  EXPECT_EQ(last, -7);
  EXPECT_TRUE(r.atEnd());
  // At the end the reader can still be called: reads give 0 and so does findBlock.
  EXPECT_EQ(l->readInts(l->data, &last, 1), 0);
  EXPECT_EQ(l->findBlock(l->data, kFormList), 0u);
}

TEST(Stream, ReadsNeverLeaveTheCurrentBlock) {
  zq::StreamWriter w;
  const SaveStream *s = w.record();
  const std::int32_t one = 1;
  s->beginBlock(s->data, &kForm, 0);
  s->endBlock(s->data);
  s->writeInts(s->data, &one, 1);
  s->beginBlock(s->data, &kForm, 0);
  s->writeInts(s->data, &one, 1);
  // left open: take() closes it
  zq::SavedItems items = w.take();
  // The empty block, the integer between the blocks, and the block that take() closed.
  ASSERT_EQ(items.size(), 3u);

  zq::StreamReader r(items);
  const LoadStream *l = r.record();
  std::int32_t v = 0;
  ASSERT_EQ(l->findBlock(l->data, kFormList), kForm.id);
  EXPECT_EQ(l->readInts(l->data, &v, 1), 0) << "the empty block holds nothing";
  // The search is held to the current block too; otherwise it would find the second Form block
  // further on.
  EXPECT_EQ(l->findBlock(l->data, kFormList), 0u) << "no block inside it either";
  l->endBlock(l->data);
  EXPECT_EQ(l->readInts(l->data, &v, 1), 1);
  ASSERT_EQ(l->findBlock(l->data, kFormList), kForm.id);
  // Leaves the block with its integer unread; the rest of a block is passed over, so the stream
  // still ends up at its end.
  l->endBlock(l->data);
  l->endBlock(l->data);  // an end outside any block does nothing
  EXPECT_TRUE(r.atEnd());
}

TEST(Stream, TextsAreCutToTheBufferAndTerminated) {
  zq::StreamWriter w;
  const SaveStream *s = w.record();
  const std::string longName(300, 'x');
  s->writeText(s->data, longName.c_str());
  // A null text is stored as an empty one, not left out: the second read below gives length 0, not
  // -1.
  s->writeText(s->data, nullptr);
  s->writeText(s->data, "abc");
  zq::SavedItems items = w.take();

  zq::StreamReader r(items);
  const LoadStream *l = r.record();
  char buf[200];
  // Filled with a visible character, so that the zero found at index 199 must have been written by
  // readText.
  std::memset(buf, '#', sizeof buf);
  // Of the 300 characters 199 fit beside the terminator. The rest is dropped, and the next read
  // starts at the next text.
  EXPECT_EQ(l->readText(l->data, buf, sizeof buf), 199);
  EXPECT_EQ(buf[199], '\0');
  EXPECT_EQ(std::string(buf), std::string(199, 'x'));
  EXPECT_EQ(l->readText(l->data, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // One byte has room for the terminator only. The result is 0, yet "abc" is used up, as the -1 of
  // the next read shows. So 0 means a text with nothing to give, and -1 means no text.
  char tiny[1] = {'#'};
  EXPECT_EQ(l->readText(l->data, tiny, 1), 0);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(l->readText(l->data, buf, sizeof buf), -1) << "no text left";
}

TEST(Stream, FloatsComeBackBitForBit) {
  const float values[] = {0.1f, -0.0f, 1e-45f, 3.4028235e38f, INFINITY, NAN};
  zq::StreamWriter w;
  w.record()->writeFloats(w.record()->data, values, 6);
  zq::SavedItems items = w.take();
  zq::StreamReader r(items);
  float back[6] = {};
  ASSERT_EQ(r.record()->readFloats(r.record()->data, back, 6), 6);
  // Compared as bytes because == would fail on the NaN, which differs from itself, and would take
  // -0.0 for 0.0.
  EXPECT_EQ(std::memcmp(values, back, sizeof values), 0);
}

TEST(Stream, MismatchedReadsTakeNothing) {
  zq::StreamWriter w;
  const float f = 2.5f;
  w.record()->writeFloats(w.record()->data, &f, 1);
  zq::SavedItems items = w.take();
  zq::StreamReader r(items);
  const LoadStream *l = r.record();
  std::int32_t i = 5;
  char text[8] = "keep";
  // A read of the wrong kind leaves both the target and the position alone, which is why the float
  // can still be read afterwards.
  EXPECT_EQ(l->readInts(l->data, &i, 1), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(l->readText(l->data, text, sizeof text), -1);
  EXPECT_STREQ(text, "keep");
  float back = 0;
  EXPECT_EQ(l->readFloats(l->data, &back, 1), 1);
  EXPECT_EQ(back, 2.5f);
  // The two mismatched reads are counted, the float read that got all it asked for is not.
  EXPECT_EQ(r.shortReads(), 2);
}

// Random streams and random read sequences: every reader call returns, reads stay within
// the buffers given, and a loop that stops at a short read ends.
TEST(Stream, RandomStreamsAndReadersNeverMisbehave) {
  // A fixed seed gives the same streams and reads in each run, so a round that fails can be run
  // again.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 300; ++round) {
    zq::StreamWriter w;
    const SaveStream *s = w.record();
    int depth = 0;
    for (int k = 0, n = static_cast<int>(rng() % 40); k < n; ++k) {
      // Values 4 and 5 both go to the default case, which closes a block if one is open. Blocks
      // still open after the loop are closed by take().
      switch (rng() % 6) {
        case 0: {
          std::int32_t v[3] = {1, 2, 3};
          s->writeInts(s->data, v, 1 + rng() % 3);
          break;
        }
        case 1: {
          float v[2] = {1.f, 2.f};
          s->writeFloats(s->data, v, 1 + rng() % 2);
          break;
        }
        // Lengths run from 0 to 299, so some texts are longer than the 200-byte buffer they are
        // read into.
        case 2: s->writeText(s->data, std::string(rng() % 300, 'a').c_str()); break;
        case 3:
          s->beginBlock(s->data, rng() % 2 ? &kForm : &kOther, 0);
          ++depth;
          break;
        default:
          if (depth > 0) {
            s->endBlock(s->data);
            --depth;
          }
          break;
      }
    }
    zq::SavedItems items = w.take();
    zq::StreamReader r(items);
    const LoadStream *l = r.record();
    int calls = 0;
    for (; calls < 500; ++calls) {
      std::int32_t ints[4];
      float floats[4];
      char text[200];
      int got = 0;
      switch (rng() % 5) {
        case 0: got = l->readInts(l->data, ints, 1 + rng() % 4); break;
        case 1: got = l->readFloats(l->data, floats, 1 + rng() % 4); break;
        // Compared with 0 because an empty text is a successful read of length 0; only a negative
        // result means there was none.
        case 2: got = l->readText(l->data, text, sizeof text) >= 0; break;
        case 3: got = l->findBlock(l->data, kFormList) != 0; break;
        default:
          l->endBlock(l->data);
          got = 1;
          break;
      }
      if (r.atEnd()) break;
      (void)got;
    }
    // Reaching the end on the last allowed call leaves calls at 499, so 500 can only mean that the
    // loop ran out.
    EXPECT_LT(calls, 500) << "round " << round << ": the reader never reached the end";
  }
}

}  // namespace
