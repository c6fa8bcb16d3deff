/*
 * Keeps the organisations, PCs, phones, tokens and one-time codes in memory and applies the rules
 * between them. A PC enters through Pair, with a connection code, or through Login; both end in
 * addPc, which creates its token. That token later leads back to the PC through Authenticate. A
 * paired PC gets a link code from IssueLinkCode, and LinkPhone redeems it to put a phone on that
 * PC's follow list, which Followers reads to decide who receives a scan. The tables refer to each
 * other by id, and the pointers handed out point into them.
 */
#include "model.h"

#include <algorithm>

#include "base/utf.h"
#include "codes.h"
#include "rejection.h"

namespace velotrand::devcloud {

namespace {

constexpr std::size_t kMaxNameChars = 100;

// `what` follows "El" and, in redeem, "Ese", so it must be a masculine singular noun phrase
// without an article.
base::Error badCode(std::string_view what) {
  return Reject(400, "invalid_code", "El " + std::string(what) + " tiene 8 letras y números, como ABCD-2345.");
}

}  // namespace

std::expected<std::string, base::Error> CheckName(std::string_view name, std::string_view what) {
  const std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty())
    return std::unexpected(Reject(400, "invalid_name", "Falta el nombre " + std::string(what) + "."));
  // Counts decoded characters, not bytes: a hundred "ñ" take 200 bytes and still pass. Outer
  // spaces are already gone and do not count.
  if (base::DecodeUtf8(trimmed).size() > kMaxNameChars) {
    return std::unexpected(
        Reject(400, "invalid_name", "El nombre " + std::string(what) + " puede tener hasta 100 caracteres."));
  }
  return trimmed;
}

Org& Model::AddOrg(std::string name, std::string email, std::string password) {
  Org org{RandomId("org"), std::move(name), std::move(email), std::move(password)};
  const std::string id = org.id;
  // The reference stays valid when more organisations are added, because std::map does not move
  // its elements.
  return orgs_[id] = std::move(org);
}

std::expected<Org*, base::Error> Model::FindOrg(std::string_view id) {
  const auto it = orgs_.find(id);
  if (it == orgs_.end()) return std::unexpected(Reject(404, "org_not_found", "No existe esa organización."));
  return &it->second;
}

IssuedCode Model::issue(Table<Grant>& grants, std::string owner, std::chrono::seconds life) {
  std::string code;
  // Used and expired codes stay in the table, so this check also keeps an old code from being
  // issued again there. Each table is checked on its own.
  do {
    code = RandomCode();
  } while (grants.contains(code));
  const base::TimePoint expires = clock_.Now() + life;
  grants[code] = Grant{std::move(owner), expires, false};
  return IssuedCode{code, expires, life.count()};
}

std::expected<IssuedCode, base::Error> Model::IssueConnectionCode(std::string_view orgId, std::chrono::seconds life) {
  auto org = FindOrg(orgId);
  if (!org) return std::unexpected(org.error());
  return issue(connectionCodes_, (*org)->id, life);
}

// Checks the form, then existence, use and expiry, and returns the id of the owner: an
// organisation for a connection code, a PC for a link code.
std::expected<std::string, base::Error> Model::redeem(Table<Grant>& grants, std::string_view code,
                                                      std::string_view what) {
  const std::string normal = NormalizeCode(code);
  if (normal.empty()) return std::unexpected(badCode(what));
  const auto it = grants.find(normal);
  const std::string subject = "Ese " + std::string(what);
  if (it == grants.end()) {
    return std::unexpected(Reject(404, "code_not_found", subject + " no existe. Revise que esté bien escrito."));
  }
  // Tested before expiry, so a code that is both used and expired reports 409, not 410.
  if (it->second.used) return std::unexpected(Reject(409, "code_used", subject + " ya se usó. Pida uno nuevo."));
  // The expiry instant itself is already too late: a code of 600 seconds works at 599 and fails at
  // 600.
  if (clock_.Now() >= it->second.expiresAt) {
    return std::unexpected(Reject(410, "code_expired", subject + " venció. Pida uno nuevo."));
  }
  // Spent from here on; nothing sets it back if the caller fails later.
  it->second.used = true;
  return it->second.owner;
}

// Each call makes a new PC with its own id and token. `installId` is stored but not looked up, so
// the same installation pairing twice yields two records.
std::expected<Paired, base::Error> Model::addPc(const Org& org, const NewPc& pc) {
  auto name = CheckName(pc.name, "de la PC");
  if (!name) return std::unexpected(name.error());
  Pc record{RandomId("pc"), org.id, *name, pc.platform.empty() ? "windows" : pc.platform, pc.installId, false, {}};
  const std::string token = RandomToken();
  tokens_[token] = record.id;
  Paired paired{record.id, org.id, org.name, token};
  // The key is read from `record` before the assignment moves it. `paired` is built earlier
  // because it needs the id as well.
  pcs_[record.id] = std::move(record);
  return paired;
}

std::expected<Paired, base::Error> Model::Pair(std::string_view code, const NewPc& pc) {
  // addPc checks the name again, but this check must come before redeem, or a bad name would use
  // up the code.
  if (auto name = CheckName(pc.name, "de la PC"); !name) return std::unexpected(name.error());
  auto orgId = redeem(connectionCodes_, code, "código de conexión");
  if (!orgId) return std::unexpected(orgId.error());
  auto org = FindOrg(*orgId);
  if (!org) return std::unexpected(org.error());
  return addPc(**org, pc);
}

std::expected<Paired, base::Error> Model::Login(std::string_view email, std::string_view password, const NewPc& pc) {
  const std::string_view wanted = base::TrimSpace(email);
  for (const auto& [id, org] : orgs_) {
    // The email ignores ASCII case and outer spaces; the password must match exactly. An unknown
    // email and a wrong password fall through to the same 401, so the answer does not tell which
    // was wrong.
    if (base::EqualFoldAscii(org.email, wanted) && org.password == password) return addPc(org, pc);
  }
  return std::unexpected(Reject(401, "invalid_credentials", "Correo o contraseña incorrectos."));
}

Pc* Model::PcOfToken(std::string_view token) {
  const auto it = tokens_.find(token);
  if (it == tokens_.end()) return nullptr;
  const auto pc = pcs_.find(it->second);
  return pc == pcs_.end() ? nullptr : &pc->second;
}

std::expected<Pc*, base::Error> Model::Authenticate(std::string_view token) {
  // An empty token is what BearerToken gives for a request without one; it is refused without a
  // lookup.
  Pc* pc = token.empty() ? nullptr : PcOfToken(token);
  if (!pc) return std::unexpected(Reject(401, "unauthorized", "Falta el token del dispositivo o no es válido."));
  // A code of its own lets a client tell a revoked PC from an unknown token, though both are 401.
  if (pc->revoked) return std::unexpected(Reject(401, "device_revoked", "El acceso de este dispositivo fue revocado."));
  return pc;
}

std::expected<Pc*, base::Error> Model::FindPc(std::string_view id) {
  const auto it = pcs_.find(id);
  if (it == pcs_.end()) return std::unexpected(Reject(404, "pc_not_found", "No existe esa PC."));
  return &it->second;
}

std::expected<IssuedCode, base::Error> Model::IssueLinkCode(const Pc& pc) {
  return issue(linkCodes_, pc.id, kLinkCodeLife);
}

std::expected<LinkedPhone, base::Error> Model::LinkPhone(std::string_view code, const NewPhone& phone) {
  auto pcId = redeem(linkCodes_, code, "código de vinculación");
  if (!pcId) return std::unexpected(pcId.error());
  auto pc = FindPc(*pcId);
  if (!pc) return std::unexpected(pc.error());
  // The PC may have been revoked after its code was issued.
  if ((*pc)->revoked) {
    return std::unexpected(Reject(410, "pc_revoked", "La PC de ese código fue desconectada; pida un código nuevo."));
  }
  Phone* linked = nullptr;
  // With an `existingId` the stored phone is used as it is, and the name and platform sent along
  // are ignored. It must belong to the organisation of the PC.
  if (!phone.existingId.empty()) {
    auto found = FindPhone(phone.existingId);
    if (!found) return std::unexpected(found.error());
    if ((*found)->orgId != (*pc)->orgId) {
      return std::unexpected(Reject(409, "phone_in_other_org", "Ese teléfono pertenece a otra organización."));
    }
    linked = *found;
  } else {
    auto name = CheckName(phone.name, "del teléfono");
    if (!name) return std::unexpected(name.error());
    Phone record{RandomId("ph"), (*pc)->orgId, *name, phone.platform.empty() ? "android" : phone.platform, {}};
    // Every id in `phoneOrder_` must also be in `phones_`, as PhonesOf relies on it; RemovePhone
    // takes it out of both.
    phoneOrder_.push_back(record.id);
    linked = &(phones_[record.id] = std::move(record));
  }
  auto& ids = (*pc)->follow.ids;
  // Linking the same phone to a PC again leaves one entry and reports `followChanged` as false.
  const bool added = std::find(ids.begin(), ids.end(), linked->id) == ids.end();
  if (added) ids.push_back(linked->id);
  return LinkedPhone{*linked, (*pc)->id, added};
}

std::expected<Phone*, base::Error> Model::FindPhone(std::string_view id) {
  const auto it = phones_.find(id);
  if (it == phones_.end()) return std::unexpected(Reject(404, "phone_not_found", "No existe ese teléfono."));
  return &it->second;
}

std::expected<std::vector<std::string>, base::Error> Model::RemovePhone(std::string_view id) {
  auto phone = FindPhone(id);
  if (!phone) return std::unexpected(phone.error());
  const std::string orgId = (*phone)->orgId;
  std::vector<std::string> changed;
  for (auto& [pcId, pc] : pcs_) {
    // Revoked PCs are included. `id` is still read after this, so it must not be a view into one
    // of the entries erased here.
    if (pc.orgId == orgId && std::erase(pc.follow.ids, id) > 0) changed.push_back(pcId);
  }
  std::erase(phoneOrder_, id);
  phones_.erase(phones_.find(id));
  return changed;
}

std::vector<Phone> Model::PhonesOf(std::string_view orgId) const {
  std::vector<Phone> out;
  for (const auto& id : phoneOrder_) {
    // Dereferenced without a check, which holds as long as `phoneOrder_` and `phones_` change
    // together.
    const Phone& phone = phones_.find(id)->second;
    if (phone.orgId == orgId) out.push_back(phone);
  }
  return out;
}

std::vector<std::string> Model::Followers(const Phone& phone) const {
  std::vector<std::string> out;
  for (const auto& [id, pc] : pcs_) {
    if (pc.revoked || pc.orgId != phone.orgId) continue;
    const auto& ids = pc.follow.ids;
    // With `follow.all` set, the PC gets the scans of every phone in its organisation, listed or
    // not.
    if (pc.follow.all || std::find(ids.begin(), ids.end(), phone.id) != ids.end()) out.push_back(id);
  }
  return out;
}

}  // namespace velotrand::devcloud
