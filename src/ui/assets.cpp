/*
 * Serves the page's stylesheet and scripts under an address that carries a key. pageAssets wraps
 * another endpoint and keeps for itself the paths below the asset root, while assetKeyRefusal
 * makes the key test alone, from the request's target. Both compare through keyMatches, so they
 * agree on which key is right.
 */
#include "ui/assets.h"

#include "ui/guards.h"
#include "ui/page_text.h"
#include "ui/replies.h"
#include "ui/router.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

// Empty for a file the page does not load by address (its own template).
std::string_view contentType(std::string_view name) {
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return {};
}

bool keyMatches(std::string_view key, std::string_view where) {
  // Without a slash, find gives npos and the whole text is the key: "abc/app.js" and "abc" both
  // compare "abc".
  return key.empty() || ConstantTimeEqual(where.substr(0, where.find('/')), key);
}

// `where` is the path after kAssetRoot: "<key>/<file>".
Reply asset(std::string_view key, std::string_view where, const Request& request) {
  // Tested before the file is looked up, so a wrong key gets 403 whether the file exists or not.
  if (!keyMatches(key, where)) return pageRefusal();
  const auto slash = where.find('/');
  const std::string_view name = slash == std::string_view::npos ? std::string_view() : where.substr(slash + 1);
  const auto text = FindPageFile(name);
  const std::string_view type = contentType(name);
  // A path without a file name ends here, since an empty name has no type. The method is tested
  // later, so an unknown file is 404 for every method.
  if (!text || type.empty()) return plainText(404, "404 page not found");
  if (request.method != "GET" && request.method != "HEAD") {
    Reply reply = plainText(405, "Method Not Allowed");
    reply.SetHeader("Allow", "GET, HEAD");
    return reply;
  }
  Reply reply;
  reply.SetHeader("Content-Type", std::string(type));
  reply.SetHeader("X-Content-Type-Options", "nosniff");
  reply.body = *text;
  return reply;
}

}  // namespace

Reply pageRefusal() {
  Reply reply;
  reply.status = 403;
  reply.SetHeader("Content-Type", "text/html; charset=utf-8");
  reply.body = kPageRefusal;
  return reply;
}

std::optional<Reply> assetKeyRefusal(std::string_view key, const Request& head) {
  const std::string_view path = PathOf(head.target);
  // An empty result means no objection, which is also the answer for paths outside the asset root.
  if (!path.starts_with(kAssetRoot) || keyMatches(key, path.substr(kAssetRoot.size()))) return std::nullopt;
  return pageRefusal();
}

Endpoint pageAssets(std::string key, Endpoint next) {
  // The closure owns the key and the next endpoint, so the views made from the key stay valid
  // during each call.
  return [key = std::move(key), next = std::move(next)](const Request& request, const base::Context& ctx) {
    const std::string_view path = PathOf(request.target);
    if (!path.starts_with(kAssetRoot)) return next(request, ctx);
    return asset(key, path.substr(kAssetRoot.size()), request);
  };
}

}  // namespace velotrand::ui
