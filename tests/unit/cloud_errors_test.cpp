/*
 * Checks what the cloud client tells the user and what it accepts. Errors are turned into Spanish
 * messages even when wrapped in others, addresses are normalised or refused before a client
 * exists, and JSON records are read with their types checked.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "cloud/client.h"
#include "cloud/errors.h"

namespace velotrand::cloud {
namespace {

TEST(CloudErrors, StatusMessages) {
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {404, "La nube rechazó el pedido (error 404)."},
      {409, "La nube rechazó el pedido (error 409)."},
      {499, "La nube rechazó el pedido (error 499)."},
      {500, "La nube no está disponible en este momento (error 500). Inténtelo de nuevo en un minuto."},
      {502, "La nube no está disponible en este momento (error 502). Inténtelo de nuevo en un minuto."},
  };
  // The wording changes at 500: below it the request was refused, from there on the cloud is
  // unavailable and a retry is suggested.
  for (const auto& c : cases) EXPECT_EQ(statusMessage(c.status), c.text);
}

TEST(CloudErrors, FriendlySeesThroughWrapping) {
  // The outer texts "stream: ..." and "pair" must not reach the user; the message comes from the
  // error inside.
  const base::Error revokedInside = base::Error::Wrap("stream: dispositivo revocado", ErrRevoked());
  const base::Error apiInside = base::Error::Wrap("pair", MakeAPIError(409, "code_used", "Ese código ya se usó."));
  const base::Error net = MakeNetError(base::Error("connection refused"));
  EXPECT_EQ(Friendly(std::nullopt), "");
  EXPECT_EQ(Friendly(revokedInside), "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.");
  EXPECT_EQ(Friendly(apiInside), "Ese código ya se usó.");
  EXPECT_EQ(Friendly(net), "Sin conexión con la nube: revise internet.");
  // An error of no known kind is shown as a lost connection.
  EXPECT_EQ(Friendly(base::Error("cualquier otra")), "Sin conexión con la nube: revise internet.");

  EXPECT_TRUE(revokedInside.Is(ErrRevoked()));
  EXPECT_FALSE(net.Is(ErrRevoked()));
  EXPECT_EQ(net.Message(), "Sin conexión con la nube: revise internet.");
  // The original reason stays reachable as the cause, though the message hides it.
  ASSERT_NE(net.Cause(), nullptr);
  EXPECT_EQ(net.Cause()->Message(), "connection refused");
  EXPECT_NE(net.As<NetError>(), nullptr);
  EXPECT_EQ(apiInside.As<APIError>()->Status, 409);
  EXPECT_EQ(ErrBadBaseURL().Message(), std::string("La dirección de la nube debe empezar con https:// (por ejemplo, ") +
                                           build::kDefaultCloud + ").");
}

TEST(CloudAddress, AnonymousAcceptsOnlyHttpsOrLoopbackHttp) {
  struct Case {
    std::string given;
    std::string base;  // empty: rejected
  } cases[] = {
      {"  https://nube.example.com/  ", "https://nube.example.com"},
      {"HTTPS://Nube.example.com//", "https://Nube.example.com"},
      {"https://nube.example.com/api/", "https://nube.example.com/api"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:47800/", "http://127.0.0.1:47800"},
      {"http://127.45.3.2", "http://127.45.3.2"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1]"},
      {"http://192.168.1.10", ""},
      {"http://nube.example.com", ""},
      {"http://localhost.example.com", ""},
      {"ftp://nube.example.com", ""},
      {"nube.example.com", ""},
      {"", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) {
    auto client = anonymous(c.given);
    if (c.base.empty()) {
      ASSERT_FALSE(client) << c.given;
      EXPECT_TRUE(client.error().Is(ErrBadBaseURL())) << c.given;
    } else {
      ASSERT_TRUE(client) << c.given;
      EXPECT_EQ(client->BaseURL, c.base);
      EXPECT_EQ(client->Token, "");
    }
  }
}

TEST(CloudAddress, StreamURLFollowsTheScheme) {
  struct Case {
    std::string base, stream;
  } cases[] = {
      {"https://nube.example.com", "wss://nube.example.com/v1/agent/stream"},
      {"http://127.0.0.1:47800", "ws://127.0.0.1:47800/v1/agent/stream"},
      {"HTTPS://nube.example.com", "HTTPS://nube.example.com/v1/agent/stream"},
  };
  // The added slash must not show up doubled. A scheme in capitals is left as it is here, while
  // `anonymous` has already lowercased it.
  for (const auto& c : cases) EXPECT_EQ(Client::ForDevice(c.base + "/", "t").StreamURL(), c.stream);
}

TEST(CloudRecords, ReadStrictly) {
  std::vector<Peer> peers;
  auto list = base::json::DecodeDocument(
      R"([{"id":"p1","name":"Caja","platform":"ios","last_seen_at":"2026-12-15T10:00:00.5-03:00"},{"id":"p2","last_seen_at":null}])");
  ASSERT_TRUE(Read(*list, peers));
  ASSERT_EQ(peers.size(), 2u);
  // Fractional seconds with an offset are read; a null time, like the absent name, does not fail
  // the record.
  EXPECT_TRUE(peers[0].LastSeenAt);
  EXPECT_FALSE(peers[1].LastSeenAt);
  AgentConfig config;
  ASSERT_TRUE(Read(*base::json::DecodeDocument(R"({"follow":null,"follow_all":true})"), config));
  // A null list reads as empty, and an empty one is written as [], not null.
  EXPECT_TRUE(config.Follow.empty());
  EXPECT_EQ(base::json::Encode(ToJSON(AgentConfig{})), R"({"follow":[],"follow_all":false})");
  LinkCode code;
  // The seconds given as the string "60" are refused, not converted.
  EXPECT_FALSE(Read(*base::json::DecodeDocument(R"({"code":"X","expires_in_seconds":"60"})"), code));
}

}  // namespace
}  // namespace velotrand::cloud
