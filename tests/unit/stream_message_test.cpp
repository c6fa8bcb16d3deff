/*
 * Decodes single messages of the cloud's stream from JSON text. Well-formed ones must give the
 * right type with its scan or follow list, and anything else must be an error instead of a
 * half-filled message.
 */
#include <gtest/gtest.h>

#include "cloud/records.h"

namespace velotrand::cloud {
namespace {

// Unknown keys such as "extra" are skipped, and keys match without regard to case, as "FOLLOW"
// shows. An absent "test" and a null "follow_all" both leave their flag false.
TEST(StreamMessage, ReadsAScanAndTheFollowList) {
  auto scan = DecodeStreamMessage(
      R"({"type":"scan","id":"s1","device_id":"ph_1","session_id":"ses_9","session_name":"Inventario",)"
      R"("value":"Caja \u00ab1\u00bb \u0026 7501031311309","symbology":"ean13","quantity":3,"extra":{"x":1}})");
  ASSERT_TRUE(scan) << scan.error().Message();
  EXPECT_EQ(scan->Type, "scan");
  EXPECT_EQ(scan->Scan.ID, "s1");
  EXPECT_EQ(scan->Scan.DeviceID, "ph_1");
  EXPECT_EQ(scan->Scan.SessionName, "Inventario");
  EXPECT_EQ(scan->Scan.Value, "Caja «1» & 7501031311309");
  EXPECT_EQ(scan->Scan.Quantity, 3);
  EXPECT_FALSE(scan->Scan.Test);

  auto ready = DecodeStreamMessage(R"({"Type":"ready","FOLLOW":["ph_1","ph_2"],"follow_all":null})");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->Type, "ready");
  EXPECT_EQ(ready->Follow, (std::vector<std::string>{"ph_1", "ph_2"}));
  EXPECT_FALSE(ready->FollowAll);
}

// Besides broken JSON, this covers valid JSON of the wrong shape, such as a number as value or a
// fraction as quantity, and a second object after the first.
TEST(StreamMessage, RefusesWhatIsNotAMessage) {
  for (const char* text : {
           R"([{"type":"scan"}])",
           R"("scan")",
           R"({"type":"scan","value": esto no es JSON)",
           R"({"type":"scan","value":42})",
           R"({"type":"scan","quantity":1.5})",
           R"({"type":"follow","follow":[1,2]})",
           R"({"type":"scan"} {"type":"scan"})",
       }) {
    EXPECT_FALSE(DecodeStreamMessage(text)) << text;
  }
}

}  // namespace
}  // namespace velotrand::cloud
