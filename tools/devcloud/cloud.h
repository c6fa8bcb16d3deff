#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "faults.h"
#include "model.h"
#include "stream_hub.h"

namespace velotrand::devcloud {

struct CloudOptions {
  std::string demoOrgName = "Empresa Demo";
  std::string demoEmail = "demo@velotrand.test";
  std::string demoPassword = "velotrand-demo";
  bool log = true;
};

struct DeviceView {
  Pc pc;
  Org org;
};

struct IssuedConnectionCode {
  IssuedCode code;
  Org org;
};

// What a phone sends with a scan; empty texts take defaults.
struct ScanInput {
  std::string phoneId;
  std::string sessionId;
  std::string sessionName;
  std::string value;
  std::string symbology;
  std::int64_t quantity = 1;
};

struct SentScan {
  Scan scan;
  std::vector<std::string> followers;  // PCs that follow the phone
  int delivered = 0;                   // open streams the scan was sent to
};

struct StreamFaultResult {
  std::string id;   // of the armed rule; empty when it only acted on open streams
  int applied = 0;  // open streams it acted on at once
};

struct CloudSnapshot {
  std::vector<Org> orgs;
  std::vector<std::pair<Pc, int>> pcs;  // with the number of open streams
  std::vector<Phone> phones;
};

// The stand-in's behaviour: the model under one lock, with every change that a
// PC must hear pushed to its open streams while that lock is held, so pushes
// keep the order of the changes.
class Cloud {
 public:
  Cloud(const base::Clock& clock, StreamHub& hub, Faults& faults, CloudOptions options);

  // REST calls of a PC; `token` is the bearer token.
  std::expected<Paired, base::Error> Pair(std::string_view code, const NewPc& pc);
  std::expected<Paired, base::Error> Login(std::string_view email, std::string_view password, const NewPc& pc);
  std::expected<DeviceView, base::Error> Me(std::string_view token);
  std::expected<std::vector<Phone>, base::Error> Peers(std::string_view token);
  std::expected<FollowList, base::Error> Config(std::string_view token);
  std::expected<FollowList, base::Error> SetConfig(std::string_view token, FollowList follow);
  std::expected<void, base::Error> RevokeSelf(std::string_view token);
  std::expected<IssuedCode, base::Error> LinkCode(std::string_view token);
  // The PC of a token, revoked or not; empty when unknown.
  std::string PcIdOfToken(std::string_view token);

  // The live stream: Admit checks a handshake (401 unknown token, 403 revoked,
  // or an armed refusal) and gives the PC's id; Attach starts an accepted one.
  std::expected<std::string, base::Error> Admit(std::string_view token);
  void Attach(const std::string& pcId, const std::shared_ptr<StreamSink>& sink);
  void Detach(const std::string& pcId, const StreamSink* sink);

  // Development operations.
  // Empty name, e-mail or password take defaults; 409 when the e-mail is taken.
  std::expected<Org, base::Error> AddOrg(std::string name, std::string email, std::string password);
  Org DemoOrg();
  std::expected<IssuedConnectionCode, base::Error> IssueConnectionCode(std::string_view orgId,
                                                                       std::chrono::seconds life);
  std::expected<LinkedPhone, base::Error> LinkPhone(std::string_view code, const NewPhone& phone);
  std::expected<SentScan, base::Error> SendScan(const ScanInput& input);
  std::expected<Pc, base::Error> RenamePc(std::string_view id, std::string_view name);
  std::expected<Org, base::Error> RenameOrg(std::string_view id, std::string_view name);
  // Revokes the PC and closes its streams with 4401; returns how many were open.
  std::expected<int, base::Error> RevokePc(std::string_view id);
  std::expected<std::vector<std::string>, base::Error> RemovePhone(std::string_view id);
  std::expected<StreamFaultResult, base::Error> InjectStreamFault(StreamFault fault, bool onConnect);
  CloudSnapshot Snapshot(std::string_view orgId);

  const std::string& DefaultPassword() const { return options_.demoPassword; }

 private:
  void revokeLocked(Pc& pc);
  void pushFollowLocked(const Pc& pc);
  void applyLocked(const StreamFault& fault, StreamSink& sink);
  void log(const std::string& message) const;

  std::mutex mu_;
  Model model_;
  StreamHub& hub_;
  Faults& faults_;
  CloudOptions options_;
  std::string demoOrgId_;
  int orgCount_ = 0;
};

}  // namespace velotrand::devcloud
