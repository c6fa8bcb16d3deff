// Connecting this PC to the cloud (with a code or an account) and disconnecting it.

#include "ui/decode.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

constexpr char kPairFirst[] = "Conecte esta PC primero.";

// A failure of this PC is logged with its detail; the others go to the user as they are.
Reply failPairing(const base::Error& err) {
  // Both conditions are needed: the type marks the failure as this PC's, and the cause is
  // dereferenced for the log.
  if (err.As<agent::LocalFailure>() && err.Cause()) return failLocal(err.Message(), *err.Cause());
  return fail(err);
}

}  // namespace

// Decoding fills `wanted` through the references in the lambda. A body that cannot be read is
// answered before pairing_ is called, so it leaves the pairing untouched.
Reply Server::pair(const Request& request, const base::Context& ctx) {
  agent::CodeRequest wanted;
  if (auto read = decode(request,
                         [&](base::json::ObjectReader& r) {
                           r.Field("BaseURL", wanted.BaseURL).Field("Code", wanted.Code).Field("Name", wanted.Name);
                         });
      !read) {
    return fail(read.error());
  }
  if (auto paired = pairing_->Pair(ctx, wanted); !paired) return failPairing(paired.error());
  return done();
}

// Follows the same steps as pair, with an account in place of a code, and reports failures through
// failPairing as well.
Reply Server::login(const Request& request, const base::Context& ctx) {
  agent::AccountRequest wanted;
  if (auto read = decode(request,
                         [&](base::json::ObjectReader& r) {
                           r.Field("email", wanted.Email)
                               .Field("password", wanted.Password)
                               .Field("name", wanted.Name)
                               .Field("base_url", wanted.BaseURL);
                         });
      !read) {
    return fail(read.error());
  }
  if (auto paired = pairing_->SignIn(ctx, wanted); !paired) return failPairing(paired.error());
  return done();
}

Reply Server::unpair(const Request&, const base::Context& ctx) {
  auto notice = pairing_->Disconnect(ctx);
  if (!notice) return failPairing(notice.error());
  // Disconnecting can succeed and still have something to tell the user, so the notice travels
  // beside "ok".
  return writeJSON(200, base::json::Value{{"notice", *notice}, {"ok", true}});
}

// Gives either a client or a finished error reply, which callers such as follow and unlink return
// unchanged.
std::expected<agent::PairedClient, Reply> Server::pairedClient() const {
  auto access = pairing_->Current();
  if (!access) return std::unexpected(fail(access.error()));
  // No error but no client either means that this PC is not paired.
  if (!*access) return std::unexpected(fail(base::Error(kPairFirst)));
  return std::move(**access);
}

}  // namespace velotrand::ui
