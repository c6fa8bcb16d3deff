// The cloud's follow list of this PC, and the link codes that phones scan to join it.

#include "base/base64.h"
#include "qr/render.h"
#include "ui/decode.h"
#include "ui/device_error.h"
#include "ui/replies.h"
#include "ui/server.h"
#include "base/time_limit.h"

namespace velotrand::ui {

namespace {

// What the phone app reads from the QR code to link itself.
std::string qrContent(const std::string& code, const std::string& pc, const std::string& baseURL) {
  return base::json::Encode(base::json::Value{{"code", code}, {"pc", pc}, {"url", baseURL}});
}

// The image is embedded in the text itself, so the page can show it without a second request.
std::expected<std::string, base::Error> qrDataURL(const std::string& content) {
  auto png = qr::QrPng(content, qr::ErrorCorrection::M);
  if (!png) return std::unexpected(png.error());
  return "data:image/png;base64," + base::Base64Encode(*png);
}

}  // namespace

// Sends a configuration built from the request alone, without reading the current one first,
// unlike unlink.
Reply Server::follow(const Request& request, const base::Context& ctx) {
  cloud::AgentConfig wanted;
  if (auto read = decode(request,
                         [&](base::json::ObjectReader& r) {
                           r.Nested("ids", [&](const base::json::Value& v) {
                              return base::json::ReadTextList(v, wanted.Follow);
                            }).Field("all", wanted.FollowAll);
                         });
      !read) {
    return fail(read.error());
  }
  auto paired = pairedClient();
  if (!paired) return paired.error();
  // Started after the body is decoded and the client found, so the time covers only the cloud
  // call.
  base::TimeLimit limit(ctx, Limits.phones);
  if (auto written = paired->Client.SetConfig(limit.Context(), wanted); !written)
    return fail(deviceErr(written.error()));
  return done();
}

// Reads the cloud's configuration, takes out one id and writes the whole of it back, so the other
// settings return as they were read.
Reply Server::unlink(const Request& request, const base::Context& ctx) {
  std::string id;
  if (auto read = decode(request, [&](base::json::ObjectReader& r) { r.Field("id", id); }); !read) {
    return fail(read.error());
  }
  auto paired = pairedClient();
  if (!paired) return paired.error();
  // One limit covers both the read and the write.
  base::TimeLimit limit(ctx, Limits.phones);
  auto config = paired->Client.Config(limit.Context());
  if (!config) return fail(deviceErr(config.error()));
  // Removes every copy of the id. An id that is not listed changes nothing, and the request still
  // succeeds if the write does.
  std::erase(config->Follow, id);
  if (auto written = paired->Client.SetConfig(limit.Context(), *config); !written) {
    return fail(deviceErr(written.error()));
  }
  return done();
}

// Gets the code first, since without it there is nothing to draw, then this PC's name, and puts
// both into the QR and the reply.
Reply Server::linkCode(const Request&, const base::Context& ctx) {
  auto paired = pairedClient();
  if (!paired) return paired.error();
  base::TimeLimit limit(ctx, Limits.phones);
  auto code = paired->Client.NewLinkCode(limit.Context());
  if (!code) return fail(deviceErr(code.error()));
  std::string pc;
  {
    // Taken from ctx and not from `limit`, so the time spent on getting the code does not shorten
    // the time for the name.
    base::TimeLimit nameLimit(ctx, Limits.linkName);
    pc = pairing_->SyncIdentity(nameLimit.Context(), *paired);
  }
  auto qr = qrDataURL(qrContent(code->Code, pc, paired->Client.BaseURL));
  // Drawing happens on this PC, so its failure is reported as a local one and does not go through
  // deviceErr.
  if (!qr) return failLocal("No se pudo dibujar el QR", qr.error());
  return writeJSON(200, base::json::Value{{"code", code->Code},
                                          {"expires_at", code->ExpiresAtText},
                                          {"expires_in", code->ExpiresIn},
                                          {"pc", pc},
                                          {"qr", *qr}});
}

}  // namespace velotrand::ui
