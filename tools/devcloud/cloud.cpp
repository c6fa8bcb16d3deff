#include "cloud.h"

#include "base/log.h"
#include "messages.h"
#include "rejection.h"

namespace velotrand::devcloud {

Cloud::Cloud(const base::Clock& clock, StreamHub& hub, Faults& faults, CloudOptions options)
    : model_(clock), hub_(hub), faults_(faults), options_(std::move(options)) {
  // Reads options_, since the parameter has been moved from by now. The id is kept because
  // development operations fall back to this organization when given none.
  demoOrgId_ = model_.AddOrg(options_.demoOrgName, options_.demoEmail, options_.demoPassword).id;
}

void Cloud::log(const std::string& message) const {
  if (options_.log) base::Log("devcloud: " + message);
}

std::expected<Paired, base::Error> Cloud::Pair(std::string_view code, const NewPc& pc) {
  std::lock_guard lock(mu_);
  auto paired = model_.Pair(code, pc);
  if (!paired) {
    log("emparejamiento rechazado: " + paired.error().Message());
    return paired;
  }
  log("PC " + paired->deviceId + " («" + pc.name + "») emparejada con código en " + paired->orgId);
  return paired;
}

std::expected<Paired, base::Error> Cloud::Login(std::string_view email, std::string_view password, const NewPc& pc) {
  std::lock_guard lock(mu_);
  auto paired = model_.Login(email, password, pc);
  if (!paired) {
    // The log names the e-mail and the reason, but not the password that was tried.
    log("inicio de sesión rechazado para " + std::string(email) + ": " + paired.error().Message());
    return paired;
  }
  log("PC " + paired->deviceId + " («" + pc.name + "») emparejada con cuenta en " + paired->orgId);
  return paired;
}

std::expected<DeviceView, base::Error> Cloud::Me(std::string_view token) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  auto org = model_.FindOrg((*pc)->orgId);
  if (!org) return std::unexpected(org.error());
  // Both records are copied before the lock is released, so a later rename cannot change them
  // under the caller.
  return DeviceView{**pc, **org};
}

std::expected<std::vector<Phone>, base::Error> Cloud::Peers(std::string_view token) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  return model_.PhonesOf((*pc)->orgId);
}

std::expected<FollowList, base::Error> Cloud::Config(std::string_view token) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  return (*pc)->follow;
}

std::expected<FollowList, base::Error> Cloud::SetConfig(std::string_view token, FollowList follow) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  // Saving the same list again changes nothing and pushes nothing; open streams hear only of real
  // changes. Either way the caller gets the list as stored.
  if ((*pc)->follow != follow) {
    (*pc)->follow = std::move(follow);
    log("PC " + (*pc)->id + " sigue ahora " + std::to_string((*pc)->follow.ids.size()) + " teléfono(s)" +
        ((*pc)->follow.all ? " y todos los de la organización" : ""));
    pushFollowLocked(**pc);
  }
  return (*pc)->follow;
}

std::expected<void, base::Error> Cloud::RevokeSelf(std::string_view token) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  revokeLocked(**pc);
  return {};
}

std::expected<IssuedCode, base::Error> Cloud::LinkCode(std::string_view token) {
  std::lock_guard lock(mu_);
  auto pc = model_.Authenticate(token);
  if (!pc) return std::unexpected(pc.error());
  auto code = model_.IssueLinkCode(**pc);
  if (code) log("código de vinculación " + code->code + " para la PC " + (*pc)->id);
  return code;
}

std::string Cloud::PcIdOfToken(std::string_view token) {
  std::lock_guard lock(mu_);
  const Pc* pc = model_.PcOfToken(token);
  return pc ? pc->id : "";
}

// The order of checks decides the answer: unknown token, then revoked PC, then simulated refusal.
// Faults are asked last, so a handshake already turned away for its token or a revocation does not
// reach TakeRefusal.
std::expected<std::string, base::Error> Cloud::Admit(std::string_view token) {
  std::lock_guard lock(mu_);
  // An empty token skips the lookup and gets the same 401 as an unknown one.
  Pc* pc = token.empty() ? nullptr : model_.PcOfToken(token);
  if (!pc) return std::unexpected(Reject(401, "unauthorized", "Falta el token del dispositivo o no es válido."));
  if (pc->revoked) {
    log("flujo rechazado para la PC revocada " + pc->id);
    return std::unexpected(Reject(403, "device_revoked", "El acceso de este dispositivo fue revocado."));
  }
  if (auto refusal = faults_.TakeRefusal(pc->id)) {
    log("flujo de la PC " + pc->id + " rechazado por una falla simulada (" + std::to_string(refusal->status) + ")");
    return std::unexpected(Reject(refusal->status, "injected", "Falla simulada del flujo."));
  }
  return pc->id;
}

void Cloud::Attach(const std::string& pcId, const std::shared_ptr<StreamSink>& sink) {
  std::lock_guard lock(mu_);
  auto pc = model_.FindPc(pcId);
  // Checked again because mu_ is free between Admit and Attach, and the PC may have been revoked
  // meanwhile. The sink is then closed without ever joining the hub.
  if (!pc || (*pc)->revoked) {
    sink->Close(4401, "dispositivo revocado");
    return;
  }
  // Joining the hub and sending the ready message happen under one lock. A follow change or scan
  // also needs mu_, so it cannot slip in before the ready message, nor be missed between the two.
  hub_.Add(pcId, sink);
  log("flujo abierto para la PC " + pcId);
  const auto fault = faults_.TakeOnConnect(pcId);
  // Handled before the ready message, so the client sees a stream that opens and then says nothing
  // at all.
  if (fault && fault->action == StreamAction::Silence) {
    sink->Silence();
    log("flujo de la PC " + pcId + " en silencio por una falla simulada");
    return;
  }
  sink->Send(ReadyMessage((*pc)->follow));
  // Other faults act once the ready message has been sent, so the client meets them on a stream
  // that had started normally.
  if (fault) applyLocked(*fault, *sink);
}

// Does not take mu_, as it touches the hub and the log but not the model. The hub therefore has to
// accept this call alongside those made under the lock.
void Cloud::Detach(const std::string& pcId, const StreamSink* sink) {
  hub_.Remove(pcId, sink);
  log("flujo cerrado para la PC " + pcId);
}

// The PC stays in the model with its flag set, which lets Admit answer 403 for its token instead
// of the 401 of an unknown one.
void Cloud::revokeLocked(Pc& pc) {
  pc.revoked = true;
  const int closed = hub_.Close(pc.id, 4401, "dispositivo revocado");
  log("PC " + pc.id + " revocada; flujos cerrados con 4401: " + std::to_string(closed));
}

// The result is ignored: a PC with no open stream gets its current list in the ready message when
// it next connects.
void Cloud::pushFollowLocked(const Pc& pc) { hub_.Send(pc.id, FollowMessage(pc.follow)); }

// Acts on the one stream being attached, whereas InjectStreamFault reaches every open stream of
// the PC through the hub.
void Cloud::applyLocked(const StreamFault& fault, StreamSink& sink) {
  log("falla simulada «" + std::string(ActionName(fault.action)) + "» en un flujo de la PC " + fault.pcId);
  switch (fault.action) {
    case StreamAction::Close: sink.Close(fault.code, fault.reason); break;
    case StreamAction::Oversized: sink.Send(OversizedMessage()); break;
    case StreamAction::Broken: sink.Send(BrokenMessage()); break;
    case StreamAction::Silence: sink.Silence(); break;
    // A refusal belongs to the handshake and is served by Admit; an open stream has nothing left
    // to refuse.
    case StreamAction::Refuse: break;
  }
}

}  // namespace velotrand::devcloud
