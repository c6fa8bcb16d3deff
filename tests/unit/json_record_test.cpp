/*
 * Runs records through tables of member pointers that pair each JSON key with a struct member, one
 * table serving both directions. WriteRecord turns a struct into a JSON value and ReadRecord fills
 * a struct from one, so most tests write, read back and compare. Small local structs pin down the
 * exact text and the input that is refused. The last two tests make the same round trip with the
 * agent's own file and with the follow configuration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "cloud/records.h"
#include "config/file_format.h"

namespace velotrand::base::json {
namespace {

struct Inner {
  std::string Name;
  std::int64_t Count = 0;
};

struct Outer {
  TimePoint At;
  std::string Text;
  bool Flag = false;
  std::vector<std::string> Ids;
  std::optional<Inner> Maybe;
  Inner Always;
};

constexpr auto kInnerFields = std::tuple{Field{"name", &Inner::Name}, Field{"count", &Inner::Count}};
constexpr auto kOuterFields = std::tuple{
    Field{"at", &Outer::At},
    Field{"text", &Outer::Text, Omit::kWhenEmpty},
    Field{"flag", &Outer::Flag, Omit::kWhenEmpty},
    Field{"ids", &Outer::Ids, Omit::kWhenEmpty},
    Nested{"maybe", &Outer::Maybe, kInnerFields},
    Nested{"always", &Outer::Always, kInnerFields},
};

TEST(JsonRecord, WritesInTableOrderLeavingOutWhatIsEmpty) {
  Outer full;
  full.At = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15};
  full.Text = "x";
  full.Flag = true;
  full.Ids = {"a", "b"};
  full.Maybe = Inner{"m", 2};
  const std::string at = FormatRFC3339(full.At);
  EXPECT_EQ(
      Encode(WriteRecord(full, kOuterFields)),
      R"({"at":")" + at +
          R"(","text":"x","flag":true,"ids":["a","b"],"maybe":{"name":"m","count":2},"always":{"name":"","count":0}})");
  // A default Outer drops text, flag and ids because their fields carry Omit::kWhenEmpty, and
  // maybe because the optional holds nothing. The time stays, having no such mark, and so does
  // always, whose inner name and count are written even as "" and 0.
  EXPECT_EQ(Encode(WriteRecord(Outer{}, kOuterFields)),
            R"({"at":")" + FormatRFC3339(TimePoint{}) + R"(","always":{"name":"","count":0}})");

  Outer back;
  // Only a return value that counts as success makes the comparisons below meaningful, since a
  // refused record may leave back partly filled.
  ASSERT_TRUE(ReadRecord(WriteRecord(full, kOuterFields), back, kOuterFields));
  EXPECT_EQ(back.At, full.At);
  EXPECT_EQ(back.Text, "x");
  EXPECT_TRUE(back.Flag);
  EXPECT_EQ(back.Ids, full.Ids);
  ASSERT_TRUE(back.Maybe);
  EXPECT_EQ(back.Maybe->Count, 2);
}

TEST(JsonRecord, ReadsByTheSharedStrictRules) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"TEXT":"any case","maybe":null,"at":""})", true},
      {R"({"always":{"count":1.5}})", false},
      {R"({"maybe":{"count":"2"}})", false},
      {R"({"maybe":[]})", false},
      {R"({"ids":"a"})", false},
      {R"({"ids":[1]})", false},
      {R"({"at":"ayer"})", false},
      {R"({"flag":1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outer read;
    // The decoded document is dereferenced unchecked, so each text here must be valid JSON; the
    // refusal under test has to come from ReadRecord. In the first case "TEXT" still reaches the
    // field named "text", and an empty "at" is accepted where "ayer" is not.
    EXPECT_EQ(ReadRecord(*DecodeDocument(c.text), read, kOuterFields).has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(read.Text, "any case");
      EXPECT_FALSE(read.Maybe) << "null leaves the optional record empty";
    }
  }
}

TEST(JsonRecord, AgentJsonReadsBackWhatItWrote) {
  config::File full;
  full.Settings = {"tab", 25, "Excel", true, config::kTypingKeys, config::kBreaksKeys, 150};
  full.Pairing = config::Pairing{"https://nube.example/", "pc-1", "Caja", "Tienda", "c2VsbGFkbw=="};
  full.LastName = "Caja";
  full.InstallID = "0f8fad5b-d9cb-469f-a165-70867728950e";
  config::File bare;
  bare.Pairing = config::Pairing{"https://nube.example/", "pc-2", "Depósito", "", "dA=="};
  // Three shapes: everything set, a pairing alone with one empty string in it, and a file with
  // nothing set.
  for (const config::File& file : {full, bare, config::File{}}) {
    const std::string text = config::EncodeFile(file);
    SCOPED_TRACE(text);
    const auto back = config::DecodeFile(text);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(back->Settings, file.Settings);
    EXPECT_EQ(back->Pairing, file.Pairing);
    EXPECT_EQ(back->LastName, file.LastName);
    EXPECT_EQ(back->InstallID, file.InstallID);
    // Encoding the decoded file again must give the same bytes, which also covers any member the
    // comparisons above don't name.
    EXPECT_EQ(config::EncodeFile(*back), text);
  }
}

TEST(JsonRecord, TheFollowConfigReadsBackWhatItWrote) {
  for (const cloud::AgentConfig& config : {cloud::AgentConfig{{"ph-1", "ph-2"}, true}, cloud::AgentConfig{}}) {
    // Starts with a stale entry, so a Read that left Follow alone or appended to it would fail the
    // comparison.
    cloud::AgentConfig back{{"viejo"}, false};
    ASSERT_TRUE(cloud::Read(cloud::ToJSON(config), back));
    EXPECT_EQ(back.Follow, config.Follow);
    EXPECT_EQ(back.FollowAll, config.FollowAll);
  }
}

}  // namespace
}  // namespace velotrand::base::json
