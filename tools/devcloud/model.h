#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "records.h"

namespace velotrand::devcloud {

inline constexpr std::chrono::seconds kConnectionCodeLife{15 * 60};
inline constexpr std::chrono::seconds kLinkCodeLife{10 * 60};

// What a new PC tells about itself when it pairs or logs in.
struct NewPc {
  std::string name;
  std::string platform;
  std::string installId;
};

// What a phone tells about itself when it links with a link code.
struct NewPhone {
  std::string name;
  std::string platform;
  std::string existingId;  // links a phone the organisation already has
};

struct LinkedPhone {
  Phone phone;
  std::string pcId;
  bool followChanged = false;
};

// The stand-in's organisations, PCs, phones, tokens and codes. Not thread-safe:
// Cloud holds the lock. Failures carry a Rejection.
class Model {
 public:
  template <class T>
  using Table = std::map<std::string, T, std::less<>>;

  explicit Model(const base::Clock& clock) : clock_(clock) {}

  Org& AddOrg(std::string name, std::string email, std::string password);
  std::expected<Org*, base::Error> FindOrg(std::string_view id);
  std::expected<IssuedCode, base::Error> IssueConnectionCode(std::string_view orgId, std::chrono::seconds life);

  std::expected<Paired, base::Error> Pair(std::string_view code, const NewPc& pc);
  std::expected<Paired, base::Error> Login(std::string_view email, std::string_view password, const NewPc& pc);

  // The PC that owns a token: 401 when the token is unknown or the PC revoked.
  std::expected<Pc*, base::Error> Authenticate(std::string_view token);
  // The PC that owns a token, revoked or not; nullptr when unknown.
  Pc* PcOfToken(std::string_view token);
  std::expected<Pc*, base::Error> FindPc(std::string_view id);
  std::expected<IssuedCode, base::Error> IssueLinkCode(const Pc& pc);

  std::expected<LinkedPhone, base::Error> LinkPhone(std::string_view code, const NewPhone& phone);
  std::expected<Phone*, base::Error> FindPhone(std::string_view id);
  // Removes the phone from its organisation; returns the PCs whose follow list changed.
  std::expected<std::vector<std::string>, base::Error> RemovePhone(std::string_view id);
  std::vector<Phone> PhonesOf(std::string_view orgId) const;
  // The PCs, not revoked, that type what `phone` scans.
  std::vector<std::string> Followers(const Phone& phone) const;

  const Table<Org>& Orgs() const { return orgs_; }
  const Table<Pc>& Pcs() const { return pcs_; }
  const Table<Phone>& Phones() const { return phones_; }
  base::TimePoint Now() const { return clock_.Now(); }

 private:
  std::expected<Paired, base::Error> addPc(const Org& org, const NewPc& pc);
  std::expected<std::string, base::Error> redeem(Table<Grant>& grants, std::string_view code, std::string_view what);
  IssuedCode issue(Table<Grant>& grants, std::string owner, std::chrono::seconds life);

  const base::Clock& clock_;
  Table<Org> orgs_;
  Table<Pc> pcs_;
  Table<Phone> phones_;
  std::vector<std::string> phoneOrder_;  // phones in the order they were linked
  Table<std::string> tokens_;            // token -> PC id
  Table<Grant> connectionCodes_;
  Table<Grant> linkCodes_;
};

// A name trimmed of white space; 400 when empty or longer than 100 characters.
std::expected<std::string, base::Error> CheckName(std::string_view name, std::string_view what);

}  // namespace velotrand::devcloud
