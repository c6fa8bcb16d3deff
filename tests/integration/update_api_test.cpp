/*
 * Checks the update block of the state report, the install and check actions, and the auto_update
 * setting, all through the local HTTP API. The fixture puts an updater into the server and
 * restarts it, after which a test reads the state and posts actions.
 */
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/local_api.h"
#include "update/updater.h"

namespace velotrand::testing {
namespace {

using namespace std::chrono_literals;

class UpdateApi : public LocalApi {
 protected:
  void useUpdater(const std::string& feedURL) {
    update::UpdaterOptions options;
    options.feedURL = feedURL;
    options.running = server.Version;
    options.folder = dir / "actualizacion";
    // With the first check an hour away the state stays "idle" until the test asks for a check
    // itself.
    options.firstCheck = 1h;
    server.Updater = std::make_shared<update::Updater>(options);
    server.Updater->Start();
    RestartServer();
  }
};

TEST_F(UpdateApi, TheStateReportTellsTheUpdatersStateAndTheActionsAnswer) {
  EXPECT_FALSE(State().contains("update")) << "no updater, no block on the page";
  useUpdater("http://127.0.0.1:1/estable.json");
  server.Updated = "Se actualizó de 0.2.0 a 0.3.0";
  RestartServer();
  const auto update = State()["update"];
  EXPECT_EQ(update["state"], "idle");
  EXPECT_EQ(update["running"], server.Version);
  EXPECT_EQ(update["updated"], "Se actualizó de 0.2.0 a 0.3.0");
  EXPECT_EQ(update["checked_at"], "");

  const ApiReply install = Post("/api/update/install");
  EXPECT_EQ(install.status, 400);
  EXPECT_EQ(install.Error(), "No hay ninguna actualización lista para instalar.");

  const ApiReply check = Post("/api/update/check");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(check.json["update"]["state"], "checking");
  // The reply already said "checking"; the failure to connect to port 1 comes later, so the state
  // is polled.
  ASSERT_TRUE(Eventually([&] { return State()["update"]["state"] == "failed"; }));
  EXPECT_TRUE(State()["update"]["error"].get<std::string>().starts_with("la lista de versiones no llegó"));
}

TEST_F(UpdateApi, AutoUpdateIsASettingThatDefaultsToOn) {
  EXPECT_EQ(State()["settings"]["auto_update"], true);
  const ApiReply off = Post("/api/settings", R"({"auto_update":false})");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json["auto_update"], false);
  EXPECT_FALSE(store->Settings().AutoUpdate);
  // A string is refused, not read as a boolean, and the false saved before must survive it.
  EXPECT_EQ(Post("/api/settings", R"({"auto_update":"no"})").status, 400);
  EXPECT_FALSE(store->Settings().AutoUpdate);
}

}  // namespace
}  // namespace velotrand::testing
