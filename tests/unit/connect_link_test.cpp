/*
 * Checks the way from a link or a typed code to the values that fill in the connection form.
 * NormalizeCode cleans the code, IsConnectLink looks only at the start of a text, and
 * ParseConnectLink does the full reading against the default cloud address. The result goes out as
 * JSON through ui::ToJSON, while prefillBox holds one set of values until it is taken.
 */
#include <gtest/gtest.h>

#include "agent/connect_link.h"
#include "ui/prefill_box.h"
#include "ui/state_json.h"

namespace velotrand::agent {
namespace {

// The slash at the end is deliberate: the warning expected below shows this address without it.
constexpr char kCloud[] = "https://api.velotrand.test/";

TEST(ConnectCode, NormalizesWhatPeopleType) {
  // An empty code means the text was refused. Spaces and dashes are dropped and letters raised, so
  // "abcd-2345" becomes "ABCD2345". A tab is not dropped, the length must come to eight, and I, O,
  // 0 and 1 are refused.
  struct Case {
    std::string typed, code;
  } cases[] = {
      {"abcd-2345", "ABCD2345"}, {"  AB CD 23 45  ", "ABCD2345"},
      {"ABCD234", ""},           {"ABCD234I", ""},
      {"ABCD234O", ""},          {"ABCD2340", ""},
      {"ABCD2341", ""},          {"ABCD\t2345", ""},
      {"ABCD23456", ""},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeCode(c.typed), c.code) << c.typed;
}

TEST(ConnectLinkText, IsACheapPrefixTest) {
  EXPECT_TRUE(IsConnectLink("  VELOTRAND:"));
  EXPECT_TRUE(IsConnectLink("velotrand://conectar?code=x"));
  EXPECT_FALSE(IsConnectLink("velotrand"));
  EXPECT_FALSE(IsConnectLink("https://velotrand:1"));
}

TEST(ConnectLinkText, AcceptsThePanelsFormsOnly) {
  // The query is decoded before the code is normalized: "AB+CD+23+45" turns into spaces and "%2D"
  // into a dash, and both then drop out. What follows a # is not part of the query, so "?#code="
  // carries no code. The host ignores case but the key "code" does not, and one or three slashes
  // are refused.
  struct Case {
    std::string link;
    bool ok;
  } cases[] = {
      {"velotrand://conectar?code=abcd-2345", true},
      {"velotrand://conectar/?code=ABCD2345", true},
      {"velotrand:conectar?code=ABCD2345", true},
      {"  VELOTRAND://CONECTAR?code=ABCD2345  ", true},
      {"velotrand://conectar/otra/ruta?code=ABCD2345", true},
      {"velotrand://conectar?code=AB+CD+23+45", true},
      {"velotrand://conectar?code=ABCD%2D2345", true},
      {"velotrand://conectar?code=ABCD2345#ayuda", true},
      {"velotrand://conectar?#code=ABCD2345", false},
      {"velotrand:conectar/?#code=ABCD2345&url=x", false},
      {"velotrand:/conectar?code=ABCD2345", false},
      {"velotrand:///conectar?code=ABCD2345", false},
      {"velotrand://conectar:80?code=ABCD2345", false},
      {"velotrand://conectar?CODE=ABCD2345", false},
      {"velotrand://conectar?code=ABCD234", false},
      {"velotrand://otra?code=ABCD2345", false},
      {"https://conectar?code=ABCD2345", false},
      {"no es un enlace", false},
  };
  for (const auto& c : cases) {
    auto link = ParseConnectLink(c.link, kCloud);
    EXPECT_EQ(link.has_value(), c.ok) << c.link;
    if (link) EXPECT_EQ(link->Code, "ABCD2345") << c.link;
  }
}

TEST(ConnectLinkText, UsesOnlyTheDefaultCloud) {
  // This address equals the default once letter case and closing slashes are set aside. It is
  // returned without the slashes but with its case as given.
  auto same = ParseConnectLink("velotrand://conectar?code=ABCD2345&url=HTTPS://API.velotrand.test//", kCloud);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->BaseURL, "HTTPS://API.velotrand.test");
  EXPECT_EQ(same->Warning, "");

  // Another address does not make the link fail. The code still counts, the base URL stays empty,
  // and the warning names both the decoded address and the one in use.
  auto other = ParseConnectLink("velotrand://conectar?code=ABCD2345&url=https%3A%2F%2Fotra.example%2F", kCloud);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->BaseURL, "");
  EXPECT_EQ(other->Warning,
            "El enlace traía otra dirección de la nube (https://otra.example) y no se usó: esta PC se conecta a "
            "https://api.velotrand.test. Si soporte le indicó otra, escríbala en «Opciones avanzadas».");
  // The empty warning leaves no key of its own in the JSON.
  EXPECT_EQ(base::json::Encode(ui::ToJSON(*same)), R"({"code":"ABCD2345","base_url":"HTTPS://API.velotrand.test"})");
}

TEST(PrefillBox, KeepsOnlyTheNewestUntilTaken) {
  ui::prefillBox box;
  EXPECT_FALSE(box.take());
  box.set("AAAA2222", "", "");
  box.set("BBBB3333", "", "");
  EXPECT_EQ(box.take()->Code, "BBBB3333");
  EXPECT_FALSE(box.take());
}

}  // namespace
}  // namespace velotrand::agent
