/*
 * Pins down how JSON text is written and read. Encode and EncodeIndented give exact output, while
 * DecodeDocument wants one value and nothing after it, and DecodeFirstValue stops once the first
 * value is complete. On top of a decoded value, ObjectReader copies fields into variables through
 * chained Field calls, and Result tells at the end whether they all fitted.
 */
#include <gtest/gtest.h>

#include "base/json.h"

namespace velotrand::base::json {
namespace {

TEST(JsonEncode, EscapesHtmlSeparatorsAndControls) {
  struct Case {
    // A std::string and not a char pointer, because one input holds a zero byte: it is built with
    // an explicit length of 5, and a pointer would end it after "nul".
    std::string in;
    std::string out;
  } cases[] = {
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"quote\" back\\ nl\n cr\r tab\t", R"("quote\" back\\ nl\n cr\r tab\t")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"ñ € 😀", "\"ñ € 😀\""},
      {"bad\xff byte", R"("bad\ufffd byte")"},
  };
  for (const auto& c : cases) {
    // Whole characters such as ñ stay as they are, but the stray byte 0xFF is no valid UTF-8 and
    // comes out as the escape for U+FFFD instead of failing the encoding.
    EXPECT_EQ(Encode(Value(c.in)), c.out) << c.in;
  }
}

TEST(JsonEncode, KeepsKeyOrderAndIndentsByTwoSpaces) {
  Value v = Value::object();
  // The keys go in as z, a, m, e so that an object type that sorted them would give a, e, m, z and
  // fail.
  v["z"] = 1;
  v["a"] = Value::array({true, nullptr});
  v["m"] = Value::object();
  v["e"] = Value::array();
  EXPECT_EQ(Encode(v), R"({"z":1,"a":[true,null],"m":{},"e":[]})");
  // Empty objects and arrays stay closed on their own line even when indented.
  EXPECT_EQ(EncodeIndented(v), "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n  \"m\": {},\n  \"e\": []\n}");
}

TEST(JsonEncode, WritesNumbers) {
  EXPECT_EQ(Encode(Value(-42)), "-42");
  // The largest unsigned 64-bit number has to keep its own type: taken as signed it would print as
  // -1.
  EXPECT_EQ(Encode(Value(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(Encode(Value(1.5)), "1.5");
  EXPECT_EQ(Encode(Value(1e21)), "1e+21");
}

TEST(JsonDecode, DocumentMustBeOneWholeValue) {
  EXPECT_TRUE(DecodeDocument(R"({"a":1})"));
  EXPECT_TRUE(DecodeDocument("null"));
  // Refused here: nothing at all, an unfinished object, text after the value, a byte order mark in
  // front, two values, and single quotes.
  for (std::string bad : {"", "{", R"({"a":1} x)", "\xEF\xBB\xBF{}", "{} {}", "{'a':1}"}) {
    EXPECT_FALSE(DecodeDocument(bad)) << bad;
  }
}

TEST(JsonDecode, RequestBodyTakesOnlyTheFirstValue) {
  // The rest is not looked at, so even the unclosed brace at the end does no harm.
  auto v = DecodeFirstValue(R"({"a":1} trailing garbage {)");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 1);
  // Leniency starts only after the first value, which must itself be complete.
  EXPECT_FALSE(DecodeFirstValue(R"({"a":)"));
  EXPECT_FALSE(DecodeFirstValue(""));
}

TEST(JsonDecode, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string value;
  } cases[] = {
      {R"("a\ud800b")", "a\uFFFDb"},
      {R"("\udc00")", "\uFFFD"},
      {R"("x\uD800")", "x\uFFFD"},
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},  // the second high half has its partner
      {R"("\ud83d\ude00")", "\U0001F600"},              // a whole pair stays what it is
      {R"("\\ud800")", "\\ud800"},                      // an escaped backslash, then plain text
      {R"("\"\ud800")", "\"\uFFFD"},
  };
  for (const auto& c : cases) {
    // Both ways of decoding must repair the text alike, so each case goes through the two.
    for (auto decoded : {DecodeDocument(c.text), DecodeFirstValue(c.text)}) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().Message();
      EXPECT_EQ(decoded->get<std::string>(), c.value) << c.text;
    }
  }
  auto object = DecodeDocument(R"({"k\udfff":"v","value":"\ud800 \u00f1"})");
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["value"], "\uFFFD ñ");
  EXPECT_TRUE(object->contains("k\uFFFD"));
}

TEST(JsonDecode, ErrorsQuoteOnlyAShortPieceOfTheInput) {
  // A number of 1900 digits is far beyond the largest double, about 1.8e308, so no numeric type
  // can hold it.
  const std::string digits(1900, '1');
  struct Case {
    const char* name;
    std::string text;
    // The length counts the piece at fault and not the whole document: 70001 is the opening quote
    // plus 70000 letters, and 1902 is 1900 digits plus "e9".
    std::string length;  // of the quoted input, as the excerpt gives it
  } cases[] = {
      {"an unfinished string", "{\"a\":\"" + std::string(70000, 'x'), "(70001 bytes)"},
      {"a number too large for any type", "{\"n\":" + digits + "}", "(1900 bytes)"},
      {"a number too large, in a list", "[" + digits + "e9]", "(1902 bytes)"},
      {"a key with a raw control character", "{\"" + std::string(5000, 'k') + "\x01\":1}", "(5009 bytes); expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto decoded : {DecodeFirstValue(c.text), DecodeDocument(c.text)}) {
      ASSERT_FALSE(decoded);
      const std::string message = decoded.error().Message();
      // The limit is fixed although the inputs run up to 70000 bytes, so a message can't grow with
      // what was sent.
      EXPECT_LT(message.size(), 300u) << message;
      EXPECT_NE(message.find(c.length), std::string::npos) << message;
    }
  }
}

TEST(JsonDecode, KeysMatchExactlyFirstThenWithoutCase) {
  // "NAME" stands before "name", so a reader that took the first match regardless of case would
  // return "upper".
  auto v = DecodeDocument(R"({"NAME":"upper","name":"exact","Other":"x"})");
  ASSERT_TRUE(v);
  std::string name, other, missing = "kept";
  ASSERT_TRUE(ObjectReader(*v).Field("name", name).Field("other", other).Field("missing", missing).Result());
  EXPECT_EQ(name, "exact");
  EXPECT_EQ(other, "x");
  EXPECT_EQ(missing, "kept");
}

TEST(JsonDecode, IntegersAreStrict) {
  struct Case {
    std::string text;
    bool ok;
    // Compared only when ok is true, so the zeros of the refused cases mean nothing. The two long
    // numbers straddle the largest signed 64-bit value: one more than it is refused, not wrapped.
    // 5000.0 and 1e3 are refused for how they are written, though their values are whole.
    std::int64_t value;
  } cases[] = {
      {"5000", true, 5000},
      {"-3", true, -3},
      {"9223372036854775807", true, 9223372036854775807},
      {"9223372036854775808", false, 0},
      {"1.5", false, 0},
      {"5000.0", false, 0},
      {"1e3", false, 0},
      {"\"5000\"", false, 0},
      {"true", false, 0},
      {"null", true, 7},  // null leaves the default
  };
  for (const auto& c : cases) {
    auto v = DecodeDocument(R"({"n":)" + c.text + "}");
    ASSERT_TRUE(v) << c.text;
    // Starts at 7, a value no other case expects, so the null case can show that the variable was
    // left alone.
    std::int64_t n = 7;
    auto result = ObjectReader(*v).Field("n", n).Result();
    EXPECT_EQ(result.has_value(), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(n, c.value) << c.text;
  }
}

TEST(JsonDecode, WrongTypesAreErrors) {
  auto v = DecodeDocument(R"({"s":1,"b":"true"})");
  ASSERT_TRUE(v);
  std::string s;
  bool b = false;
  EXPECT_FALSE(ObjectReader(*v).Field("s", s).Result());
  EXPECT_FALSE(ObjectReader(*v).Field("b", b).Result());
  // An array can't stand in for an object even when no field is asked for, whereas a null value
  // reads as an object without fields.
  EXPECT_FALSE(ObjectReader(Value::array()).Result());
  EXPECT_TRUE(ObjectReader(Value()).Field("s", s).Result());
}

}  // namespace
}  // namespace velotrand::base::json
