// The scene-file form of saved items: exact round trips, and errors that name the place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "zqhost/errors.hpp"
#include "zqhost/saved_items.hpp"

namespace {

using nlohmann::json;

TEST(SavedItems, JsonRoundTripIsExact) {
  // The id 1 has bytes that are not printable, which forces the number form in JSON; the two
  // integers are the ends of the 32-bit range.
  zq::SavedBlock inner{0x00000001, "odd id", {{std::vector<std::int32_t>{INT32_MIN, INT32_MAX}}}};
  // The bytes of this id, highest first, are 4D 46 52 4D, the characters "MFRM" expected below.
  zq::SavedBlock form{0x4D46524D,
                      "MorfForm",
                      {{std::string("Open")},
                       {std::vector<float>{0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()}},
                       {inner}}};
  zq::SavedItems items = {{std::vector<std::int32_t>{3}}, {std::string("Mouth \"quoted\"")}, {form}};

  // The JSON library writes a number that is not finite as null, so the infinity and the NaN come
  // through the text only if toJson stores them in some other form.
  json j = zq::toJson(items);
  EXPECT_EQ(j[2]["id"], "MFRM");
  EXPECT_EQ(j[2]["items"][2]["id"], 1) << "an id that is not four printable characters is a number";
  // Through text, as a scene file stores it.
  zq::SavedItems back = zq::savedItemsFromJson(json::parse(j.dump()), "/data");
  // A NaN is not equal to itself, so this holds only because the items are not compared with the
  // plain float ==.
  EXPECT_EQ(back, items);
}

// The place is the path given to the parser plus the steps down to the fault: 2.5 is element 1 of
// "int" in item 0, so "/0/int/1" is added. The last field is only a part of the message.
struct BadCase {
  const char *name;
  const char *json;
  const char *where;
  const char *expected;
};

class SavedItemsErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(SavedItemsErrors, NameThePathAndWhatWasExpected) {
  try {
    // Each text is valid JSON, so it is savedItemsFromJson that refuses it and not the parse.
    zq::savedItemsFromJson(json::parse(GetParam().json), "/items/0/data");
    FAIL() << "accepted " << GetParam().json;
  } catch (const zq::SceneFormatError &e) {
    EXPECT_EQ(e.where(), GetParam().where);
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// 4294967296 is 2^32; cut to 32 bits it would silently become 0. A missing id is reported at the
// block object, since the absent member has no place of its own.
INSTANTIATE_TEST_SUITE_P(
    Json, SavedItemsErrors,
    ::testing::Values(
        BadCase{"notAnArray", R"({"int":[1]})", "/items/0/data", "expected an array of saved items"},
        BadCase{"notAnInteger", R"([{"int":[1, 2.5]}])", "/items/0/data/0/int/1", "expected a 32-bit integer"},
        BadCase{"integerTooLarge", R"([{"int":[4294967296]}])", "/items/0/data/0/int/0", "expected a 32-bit integer"},
        BadCase{"floatNotANumber", R"([{"float":["x"]}])", "/items/0/data/0/float/0", "expected a number"},
        BadCase{"textNotAText", R"([{"text":5}])", "/items/0/data/0/text", "expected a text"},
        BadCase{"blockWithoutId", R"([{"block":"B"}])", "/items/0/data/0", "expected a member \"id\""},
        BadCase{"idTooLong", R"([{"block":"B","id":"TOOLONG"}])", "/items/0/data/0/id", "expected a block id"},
        BadCase{"innerItemUnknown", R"([{"block":"B","id":"ABCD","items":[{"nope":1}]}])", "/items/0/data/0/items/0",
                "expected an object with"},
        BadCase{"itemNotAnObject", R"([7])", "/items/0/data/0", "expected an object with"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
