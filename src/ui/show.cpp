// Connect links handed to this agent, the hand-off from a second start, and
// the quit that an installer asks for through another start.

#include "base/json.h"
#include "base/log.h"
#include "ui/guards.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

constexpr std::size_t kShowBodyLimit = 4096;

// The "connect" of the body; empty when there is none or the body cannot be read.
std::string connectOf(const Request& request) {
  if (request.body.empty() || request.bodyTooLarge || request.body.size() > kShowBodyLimit) return "";
  auto value = base::json::DecodeFirstValue(request.body);
  std::string link;
  if (!value || !base::json::ObjectReader(*value).Field("connect", link).Result()) return "";
  return link;
}

// The empty answer by which the other start knows it reached an agent.
Reply agentAnswer() {
  Reply reply;
  reply.status = 204;
  reply.SetHeader("X-Velotrand", "1");
  return reply;
}

}  // namespace

void Server::Prefill(const std::string& text) {
  auto link = agent::ParseConnectLink(text, DefaultCloud);
  if (!link) {
    base::Log("Enlace velotrand: no válido; se ignora");
    return;
  }
  auto saved = Store->Pairing();
  if (saved && *saved) {
    const std::string org = (*saved)->Pairing.OrgName.empty() ? "su empresa" : (*saved)->Pairing.OrgName;
    linkNotice_.Store("Esta PC ya está conectada a " + org +
                      ". Para conectarla con otro código, primero desconéctela (Opciones › Cuenta › Desconectar).");
    linkNoticeAt_.store(nowNanoseconds());
    return;
  }
  prefill.set(link->Code, link->BaseURL, link->Warning);
  base::Log("Enlace del panel recibido: el código queda escrito en la ventana (sin conectar todavía)");
}

Check Server::showCheck() const {
  return [key = Key](const Request& head) -> std::optional<Reply> {
    const bool fromPage = !head.HeaderValue("Origin").empty();
    if (fromPage || (!key.empty() && !ConstantTimeEqual(head.HeaderValue("X-Velotrand-Key"), key))) {
      return plainText(403, "No.");
    }
    return std::nullopt;
  };
}

Reply Server::show(const Request& request, const base::Context&) {
  if (const std::string link = connectOf(request); !link.empty()) Prefill(link);
  if (OnShow) OnShow();
  return agentAnswer();
}

// The agent quits once the answer is out, so the asking start learns it was heard.
Reply Server::quit(const Request&, const base::Context&) {
  base::Log("Velotrand se cierra a pedido de otro arranque (--quit)");
  Reply reply = agentAnswer();
  reply.afterSent = OnQuit;
  return reply;
}

}  // namespace velotrand::ui
