// Connecting this PC with a code or an account, and disconnecting it.

#include "base/json.h"
#include "support/local_api.h"
#include "base/hostname.h"

namespace velotrand::testing {
namespace {

using Pairing = LocalApi;

// Pads both ends as well as swapping each dash for a space, so one call covers trimming, inner
// separators and letter case together.
std::string lowerWithSpaces(const std::string& display) {  // "ABCD-2345" -> " abcd 2345 "
  std::string typed = " ";
  for (const char c : display) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  return typed + " ";
}

// The argument counts characters, not bytes: every odd position adds an ñ, which takes two bytes
// in UTF-8. name(100) is therefore 150 bytes long and name(101) is 151. A limit measured in bytes
// would refuse the first, which NamesAndCloudAddressesAreTidiedUp expects to be saved whole.
std::string name(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) text += i % 2 ? "ñ" : "a";
  return text;
}

TEST_F(Pairing, ACodeConnectsInEveryFormTheUserMayTypeOrPaste) {
  struct Case {
    const char* form;
    // A plain function pointer is enough here because the lambdas in the table capture nothing. A
    // case that needed the fixture would call for std::function, as in the disconnecting test
    // below.
    std::string (*code)(const std::string& display);
  };
  const Case cases[] = {
      {"as shown", [](const std::string& d) { return d; }},
      {"lower case with spaces", lowerWithSpaces},
      {"a connect link", [](const std::string& d) { return "  velotrand://conectar?code=" + d + " "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // Every pass asks for a code of its own and pairs over the connection that the pass before
    // left in the store.
    const ApiReply reply = Post("/api/pair", base::json::Encode({{"Code", c.code(NewCode())}, {"Name", "Caja 2"}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "{\"ok\":true}\n");
    // Two layers to look through: the outer one says whether the store could be read, the inner
    // one whether a pairing is saved. Both must hold before (*saved)-> may be used.
    auto saved = store->Pairing();
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->Pairing.DeviceName, "Caja 2");
    EXPECT_EQ((*saved)->Pairing.BaseURL, cloud.BaseURL());
  }
  // The live connection comes up in its own time after the reply, so this waits for the status
  // instead of reading it once.
  EXPECT_TRUE(WaitForStatus("connected")) << "the agent starts its live connection";
}

// No row ever pairs, so the check at the end of the loop holds for each of them without any reset
// in between.
TEST_F(Pairing, BadInputIsRefusedBeforeTheCloudOrWithTheCloudsWords) {
  struct Case {
    const char* name;
    base::json::Value body;
    // Left empty when the cloud words the refusal: the loop then asks only for some message that
    // is not the local one for an empty code.
    std::string error;
  };
  // " - -  " is nothing but separators and so counts as empty. Links are checked for shape on this
  // PC: ABC-234 has six characters where the shown codes have eight, and ABCD-2341 has the right
  // length but ends in a 1. The typed "ab cd" is just as short, yet it goes on to the cloud.
  const Case cases[] = {
      {"empty code", {{"Code", " - -  "}}, "Escriba el código de conexión del panel."},
      {"link with a short code",
       {{"Code", "velotrand://conectar?code=ABC-234"}},
       "Ese enlace no trae un código de conexión válido. Escriba el código que muestra el panel."},
      {"link with a letter outside the alphabet",
       {{"Code", "velotrand://conectar?code=ABCD-2341"}},
       "Ese enlace no trae un código de conexión válido. Escriba el código que muestra el panel."},
      {"name of 101 characters",
       {{"Code", "ABCD-2345"}, {"Name", name(101)}},
       "El nombre de esta PC puede tener hasta 100 caracteres."},
      {"a code the cloud does not know", {{"Code", "ab cd"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/pair", base::json::Encode(c.body));
    EXPECT_EQ(reply.status, 400);
    if (!c.error.empty()) {
      EXPECT_EQ(reply.Error(), c.error);
    } else {
      EXPECT_NE(reply.Error(), "");
      EXPECT_NE(reply.Error(), "Escriba el código de conexión del panel.")
          << "a typed code is only checked by the cloud";
    }
    // A read that fails counts as no pairing here, so nothing empty is ever dereferenced.
    EXPECT_FALSE(store->Pairing().value_or(std::nullopt).has_value());
  }
}

TEST_F(Pairing, NamesAndCloudAddressesAreTidiedUp) {
  struct Case {
    const char* name;
    base::json::Value extra;
    std::string savedName;
    std::string savedBase;
  };
  const std::string base = cloud.BaseURL();
  // Traced for the address: "  " + base + "/ " loses its spaces and then its slash and leaves
  // base, while " // " is trimmed to nothing and falls back to the default, which is the test
  // cloud. In the last row "base_url" must be ignored: .invalid names never resolve, so using that
  // address would make the pairing fail.
  const Case cases[] = {
      {"empty name: the host name", {{"Name", "  "}}, base::Hostname(), base},
      {"100 characters, accents counting one", {{"Name", name(100)}}, name(100), base},
      {"base URL with spaces and a final slash", {{"BaseURL", "  " + base + "/ "}}, base::Hostname(), base},
      {"nothing but slashes: the default cloud", {{"BaseURL", " // "}}, base::Hostname(), base},
      {"the login's key is not the pair record's", {{"base_url", "https://example.invalid"}}, base::Hostname(), base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so the code goes into a copy. It is added here so that each row pairs
    // with a fresh one.
    base::json::Value body = c.extra;
    body["Code"] = NewCode();
    const ApiReply reply = Post("/api/pair", base::json::Encode(body));
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto saved = store->Pairing();
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->Pairing.DeviceName, c.savedName);
    EXPECT_EQ((*saved)->Pairing.BaseURL, c.savedBase);
  }
}

TEST_F(Pairing, AnAccountConnectsWithTheTrimmedAddressAndThePasswordAsTyped) {
  struct Case {
    const char* name;
    base::json::Value body;
    int status;
    std::string error;
  };
  // The one row that succeeds must stay last: the checks after the loop read the pairing it saves.
  // A password of three spaces is not trimmed to nothing, so its 400 has to come from the cloud
  // and must not carry the local message.
  const Case cases[] = {
      {"e-mail of spaces", {{"email", "   "}, {"password", "x"}}, 400, "Escriba su correo y su contraseña."},
      {"no password", {{"email", "demo@velotrand.test"}}, 400, "Escriba su correo y su contraseña."},
      {"a password of spaces reaches the cloud", {{"email", "demo@velotrand.test"}, {"password", "   "}}, 400, ""},
      {"right account",
       {{"email", "  demo@velotrand.test "}, {"password", "velotrand-demo"}, {"name", "Caja 9"}},
       200,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/login", base::json::Encode(c.body));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // The successful row has an empty error too, but its status of 200 keeps it out of both
    // checks.
    if (!c.error.empty()) EXPECT_EQ(reply.Error(), c.error);
    if (c.status == 400 && c.error.empty()) EXPECT_NE(reply.Error(), "Escriba su correo y su contraseña.");
  }
  auto saved = store->Pairing();
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->Pairing.DeviceName, "Caja 9");
  // This name is in none of the request bodies above, so it shows that the cloud's answer was
  // saved as well.
  EXPECT_EQ((*saved)->Pairing.OrgName, "Empresa Demo");
}

TEST_F(Pairing, DisconnectingForgetsThePCWhateverTheCloudSays) {
  struct Case {
    const char* name;
    // Takes the id of the PC just paired, so that a revocation or fault is aimed at that PC. It is
    // a std::function because most of the lambdas capture the fixture.
    std::function<void(const std::string& pc)> cloudSide;
    std::string notice;
  };
  // Starts with ")" because it closes the parenthesis that the notice opens before giving the
  // cause.
  const std::string revokeInPanel =
      "). Para que no siga apareciendo activa, revóquela en el panel: Teléfonos y PCs › Revocar acceso.";
  // A PC already revoked and a 403 both end with an empty notice, as if the cloud had agreed. Only
  // the 500 leaves something for the user to do, and its message is quoted between « and ».
  const Case cases[] = {
      {"the cloud agrees", [](const std::string&) {}, ""},
      {"already revoked in the panel",
       [this](const std::string& pc) {
         cloud.Dev("POST", "/dev/pcs/revoke", {{"pc_id", pc}});
       },
       ""},
      {"the cloud answers 403",
       [this](const std::string& pc) {
         cloud.Dev("POST", "/dev/faults/rest", {{"path", "/v1/devices/me/revoke"}, {"pc_id", pc}, {"status", 403}});
       },
       ""},
      {"the cloud fails",
       [this](const std::string& pc) {
         cloud.Dev("POST", "/dev/faults/rest",
                   {{"path", "/v1/devices/me/revoke"}, {"pc_id", pc}, {"status", 500}, {"message", "Mantenimiento"}});
       },
       "Esta PC se desconectó, pero no se pudo avisar a la nube (la nube respondió: «Mantenimiento»" + revokeInPanel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument is evaluated first: the PC is paired, then the cloud is prepared for that id,
    // and only then does the request below disconnect it. Pairing happens on every pass because
    // the pass before removed the connection.
    c.cloudSide(PairThroughApi());
    const ApiReply reply = Post("/api/unpair", "");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, base::json::Value({{"notice", c.notice}, {"ok", true}}));
    EXPECT_FALSE(store->Pairing().value_or(std::nullopt).has_value());
    // With nothing to say the report may leave the key out, so a missing notice and an empty one
    // are read alike.
    EXPECT_EQ(State().value("notice", ""), c.notice);
  }
}

TEST_F(Pairing, DisconnectingWithoutTheCloudLeavesANoticeUntilTheNextPairing) {
  // A cloud that cannot be reached: nothing listens on port 1.
  ASSERT_TRUE(store->SetPairing("http://127.0.0.1:1", "pc_gone", "Caja", "", "token"));
  // The pairing was written straight to the store and not through the API, so the agent is started
  // by hand.
  agent->Start();
  const ApiReply reply = Post("/api/unpair");
  ASSERT_EQ(reply.status, 200);
  const std::string notice = reply.json["notice"];
  EXPECT_NE(notice.find("(sin conexión con la nube)"), std::string::npos) << notice;
  // The local side is disconnected even though the cloud never heard of it.
  EXPECT_EQ(agent->Snapshot().Status, "disconnected");
  base::json::Value state = State();
  EXPECT_EQ(state["paired"], false);
  EXPECT_EQ(state["notice"], notice);

  // Disconnecting again (nothing paired) asks no one and clears the notice.
  EXPECT_EQ(Post("/api/unpair").json, base::json::Value({{"notice", ""}, {"ok", true}}));
  EXPECT_FALSE(State().contains("notice"));

  // The second disconnection has just cleared the notice. It is put back so that the check after
  // pairing has something to see removed.
  store->SetNotice(notice);
  PairThroughApi();
  EXPECT_FALSE(State().contains("notice")) << "a new pairing clears the notice";
}

}  // namespace
}  // namespace velotrand::testing
