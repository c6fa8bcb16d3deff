#include <gtest/gtest.h>

#include "agent/pairing_service.h"
#include "support/eventually.h"
#include "support/fake_desktop.h"
#include "support/stand_in_cloud.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

using testing::StandInCloud;

// Pairing without the local server: what the tray or the command line would call.
class PairingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    agent = Agent::New(store, desktop.Typer(), desktop.Probe());
    service = std::make_unique<PairingService>(store, agent, cloud().BaseURL());
  }
  void TearDown() override { agent->Stop(); }
  static StandInCloud& cloud() { return StandInCloud::Shared(); }
  std::string newCode() {
    return cloud().Dev("POST", "/dev/connection-codes", {{"new_org", true}}).value("display", "");
  }
  bool statusIs(const std::string& status) {
    // Polls, because the live connection comes up some time after Pair has returned.
    return testing::Eventually([&] { return agent->Snapshot().Status == status; });
  }

  // Declared first so that it is destroyed last, after the store that works inside it.
  testing::TempDir dir;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
  std::unique_ptr<PairingService> service;
};

TEST_F(PairingServiceTest, AConnectLinkPairsAndStartsTheLiveConnectionUntilDisconnected) {
  const std::string link = "velotrand://conectar?code=" + newCode();
  ASSERT_TRUE(service->Pair(base::Context(), {.Code = link, .Name = "  Caja 7 "}));
  // Two layers: the outer value says the read succeeded, the inner one that a pairing exists.
  auto current = service->Current();
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->Pairing.DeviceName, "Caja 7");
  EXPECT_EQ((*current)->Pairing.BaseURL, cloud().BaseURL());
  EXPECT_TRUE(statusIs("connected"));

  auto notice = service->Disconnect(base::Context());
  ASSERT_TRUE(notice) << notice.error().Message();
  EXPECT_EQ(*notice, "") << "the cloud was told";
  EXPECT_FALSE(*service->Current());
  // Checked without polling: the status must already have changed when Disconnect returns.
  EXPECT_EQ(agent->Snapshot().Status, "disconnected");
}

TEST_F(PairingServiceTest, AFailedSaveIsThisPCsFailureWithTheCauseKept) {
  // A directory takes the name of the temporary file, so it cannot be opened for writing. It is
  // made after SetUp, which has already opened the store.
  std::filesystem::create_directory(dir / "agent.json.tmp");  // the next write of agent.json fails
  auto paired = service->Pair(base::Context(), {.Code = newCode()});
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().Message(), "No se pudo guardar la conexión en esta PC");
  EXPECT_TRUE(paired.error().As<LocalFailure>());
  ASSERT_TRUE(paired.error().Cause());
  EXPECT_NE(paired.error().Cause()->Message(), "");
  EXPECT_EQ(agent->Snapshot().Status, "disconnected") << "no live connection without a saved pairing";
}

TEST_F(PairingServiceTest, TheUsersMistakesAreNotLocalFailures) {
  // Nothing is left of this code without its spaces and dash, so it counts as not typed.
  const auto bad = service->Pair(base::Context(), {.Code = " - "});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Escriba el código de conexión del panel.");
  EXPECT_FALSE(bad.error().As<LocalFailure>());
  const auto noPassword = service->SignIn(base::Context(), {.Email = "demo@velotrand.test"});
  ASSERT_FALSE(noPassword);
  EXPECT_EQ(noPassword.error().Message(), "Escriba su correo y su contraseña.");
}

TEST(PairingServiceBaseURL, TrimsOrFallsBackToTheDefaultCloud) {
  PairingService service(nullptr, nullptr, "https://nube.example");
  // Outer spaces go first, then both trailing slashes.
  EXPECT_EQ(service.BaseURL("  https://otra.example// "), "https://otra.example");
  // Trimming " / " leaves nothing, which selects the address given to the constructor.
  EXPECT_EQ(service.BaseURL(" / "), "https://nube.example");
}

}  // namespace
}  // namespace velotrand::agent
