#include "base/utf.h"
#include "cloud.h"
#include "codes.h"
#include "messages.h"
#include "rejection.h"

namespace velotrand::devcloud {

std::expected<Org, base::Error> Cloud::AddOrg(std::string name, std::string email, std::string password) {
  std::lock_guard lock(mu_);
  for (const auto& [id, org] : model_.Orgs()) {
    // Compared without regard to ASCII case, so the same address in capitals is also taken. An
    // empty e-mail cannot clash, as a unique one is built from the id below.
    if (!email.empty() && base::EqualFoldAscii(org.email, email)) {
      return std::unexpected(Reject(409, "email_taken", "Ya hay una organización con ese correo."));
    }
  }
  // The counter moves only for unnamed organizations: the first is "Empresa de prueba 1", and one
  // created with a name uses up no number.
  if (name.empty()) name = "Empresa de prueba " + std::to_string(++orgCount_);
  if (password.empty()) password = options_.demoPassword;
  Org& org = model_.AddOrg(std::move(name), std::move(email), std::move(password));
  // Filled in afterwards because the id it contains exists only once the model has added the
  // organization.
  if (org.email.empty()) org.email = "demo+" + org.id + "@velotrand.test";
  log("organización " + org.id + " («" + org.name + "») creada");
  return org;
}

Org Cloud::DemoOrg() {
  std::lock_guard lock(mu_);
  // Dereferenced without a check: the constructor adds this organization, and Cloud has no
  // operation that removes one.
  return **model_.FindOrg(demoOrgId_);
}

std::expected<IssuedConnectionCode, base::Error> Cloud::IssueConnectionCode(std::string_view orgId,
                                                                            std::chrono::seconds life) {
  std::lock_guard lock(mu_);
  // An empty id means the demo organization; an unknown one is an error and does not fall back to
  // it.
  auto org = model_.FindOrg(orgId.empty() ? std::string_view(demoOrgId_) : orgId);
  if (!org) return std::unexpected(org.error());
  auto code = model_.IssueConnectionCode((*org)->id, life);
  if (!code) return std::unexpected(code.error());
  log("código de conexión " + DisplayCode(code->code) + " para " + (*org)->id + ", vale " +
      std::to_string(life.count()) + " s");
  return IssuedConnectionCode{*code, **org};
}

std::expected<LinkedPhone, base::Error> Cloud::LinkPhone(std::string_view code, const NewPhone& phone) {
  std::lock_guard lock(mu_);
  auto linked = model_.LinkPhone(code, phone);
  if (!linked) {
    log("vinculación rechazada: " + linked.error().Message());
    return linked;
  }
  log("teléfono " + linked->phone.id + " («" + linked->phone.name + "») vinculado a la PC " + linked->pcId);
  // Pushed only if linking altered the PC's follow list. The PC's id has just come from the model
  // under this same lock, so the lookup is not checked.
  if (linked->followChanged) pushFollowLocked(**model_.FindPc(linked->pcId));
  return linked;
}

// Builds the scan, encodes it once and sends the same message to every follower. Having no
// follower or no open stream is not an error: the scan is returned with delivered at 0, and the
// phone still counts as seen.
std::expected<SentScan, base::Error> Cloud::SendScan(const ScanInput& input) {
  std::lock_guard lock(mu_);
  auto phone = model_.FindPhone(input.phoneId);
  if (!phone) return std::unexpected(phone.error());
  (*phone)->lastSeenAt = model_.Now();
  SentScan sent;
  sent.scan = Scan{RandomId("scan"),
                   (*phone)->id,
                   input.sessionId.empty() ? "ses_" + (*phone)->id : input.sessionId,
                   input.sessionName.empty() ? "Sesión principal" : input.sessionName,
                   input.value,
                   input.symbology.empty() ? "CODE_128" : input.symbology,
                   input.quantity};
  sent.followers = model_.Followers(**phone);
  const std::string message = ScanMessage(sent.scan);
  // Adds up streams, not PCs: with two followers, one having two open streams and the other none,
  // delivered is 2.
  for (const auto& pcId : sent.followers) sent.delivered += hub_.Send(pcId, message);
  log("escaneo " + sent.scan.id + " del teléfono " + (*phone)->id + " enviado a " + std::to_string(sent.delivered) +
      " flujo(s)");
  return sent;
}

std::expected<Pc, base::Error> Cloud::RenamePc(std::string_view id, std::string_view name) {
  std::lock_guard lock(mu_);
  auto pc = model_.FindPc(id);
  if (!pc) return std::unexpected(pc.error());
  // The name stored is the one CheckName returns, not the raw argument. A rejected name leaves the
  // PC as it was. No message goes to its streams; the PC sees the new name when it next calls Me.
  auto checked = CheckName(name, "de la PC");
  if (!checked) return std::unexpected(checked.error());
  (*pc)->name = *checked;
  log("PC " + (*pc)->id + " renombrada a «" + *checked + "»");
  return **pc;
}

std::expected<Org, base::Error> Cloud::RenameOrg(std::string_view id, std::string_view name) {
  std::lock_guard lock(mu_);
  auto org = model_.FindOrg(id.empty() ? std::string_view(demoOrgId_) : id);
  if (!org) return std::unexpected(org.error());
  auto checked = CheckName(name, "de la organización");
  if (!checked) return std::unexpected(checked.error());
  (*org)->name = *checked;
  log("organización " + (*org)->id + " renombrada a «" + *checked + "»");
  return **org;
}

std::expected<int, base::Error> Cloud::RevokePc(std::string_view id) {
  std::lock_guard lock(mu_);
  auto pc = model_.FindPc(id);
  if (!pc) return std::unexpected(pc.error());
  // Counted before revoking, because revokeLocked closes the streams and returns nothing.
  const int open = hub_.Count((*pc)->id);
  revokeLocked(**pc);
  return open;
}

std::expected<std::vector<std::string>, base::Error> Cloud::RemovePhone(std::string_view id) {
  std::lock_guard lock(mu_);
  auto changed = model_.RemovePhone(id);
  if (!changed) return changed;
  // The model has already dropped the phone, so each PC it names is sent its list as it now
  // stands.
  for (const auto& pcId : *changed) pushFollowLocked(**model_.FindPc(pcId));
  log("teléfono " + std::string(id) + " quitado de su organización");
  return changed;
}

// Either arms the fault for a later connection or applies it to the streams open now. The result
// tells which: an armed rule has an id and applied 0, while an immediate fault has an empty id and
// the number of streams reached, which may be 0.
std::expected<StreamFaultResult, base::Error> Cloud::InjectStreamFault(StreamFault fault, bool onConnect) {
  std::lock_guard lock(mu_);
  auto pc = model_.FindPc(fault.pcId);
  if (!pc) return std::unexpected(pc.error());
  // A refusal is armed even when onConnect is false, since it can only act on a handshake.
  if (fault.action == StreamAction::Refuse || onConnect) {
    // Logged before arming, because the fault is moved away on the next line.
    log("falla simulada «" + std::string(ActionName(fault.action)) + "» preparada para la PC " + fault.pcId);
    return StreamFaultResult{faults_.ArmStream(std::move(fault)), 0};
  }
  log("falla simulada «" + std::string(ActionName(fault.action)) + "» en los flujos de la PC " + fault.pcId);
  switch (fault.action) {
    case StreamAction::Close: return StreamFaultResult{"", hub_.Close(fault.pcId, fault.code, fault.reason)};
    case StreamAction::Oversized: return StreamFaultResult{"", hub_.Send(fault.pcId, OversizedMessage())};
    case StreamAction::Broken: return StreamFaultResult{"", hub_.Send(fault.pcId, BrokenMessage())};
    case StreamAction::Silence: return StreamFaultResult{"", hub_.Silence(fault.pcId)};
    // Already returned above; listed so that the switch names every action.
    case StreamAction::Refuse: break;
  }
  return StreamFaultResult{};
}

// An empty orgId selects everything, while an unknown one gives an empty snapshot, not an error.
// Records and stream counts are gathered under a single lock, so no operation that takes it can
// change the model halfway through.
CloudSnapshot Cloud::Snapshot(std::string_view orgId) {
  std::lock_guard lock(mu_);
  CloudSnapshot out;
  for (const auto& [id, org] : model_.Orgs()) {
    if (orgId.empty() || id == orgId) out.orgs.push_back(org);
  }
  for (const auto& [id, pc] : model_.Pcs()) {
    if (orgId.empty() || pc.orgId == orgId) out.pcs.emplace_back(pc, hub_.Count(id));
  }
  // Goes through the organizations already chosen, so the orgId filter covers the phones without a
  // second test.
  for (const auto& org : out.orgs) {
    for (auto& phone : model_.PhonesOf(org.id)) out.phones.push_back(std::move(phone));
  }
  return out;
}

}  // namespace velotrand::devcloud
