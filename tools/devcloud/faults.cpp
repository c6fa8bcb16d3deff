/*
 * Keeps the armed fault rules and the request counts, and builds the answers that REST rules give.
 * Rules wait in two lists in the order they were added; the Take functions return the first match
 * and use it up by one. One mutex guards both lists and the counts, and callers get copies, so no
 * reference to a stored rule leaves the lock.
 */
#include "faults.h"

#include <array>
#include <utility>

#include "codes.h"

namespace velotrand::devcloud {

namespace {

// Used in both directions, by ActionName and ParseAction, so a new action needs only one entry
// here to be named and parsed.
constexpr std::array<std::pair<StreamAction, std::string_view>, 5> kActions{{
    {StreamAction::Refuse, "refuse"},
    {StreamAction::Close, "close"},
    {StreamAction::Oversized, "oversized"},
    {StreamAction::Broken, "broken"},
    {StreamAction::Silence, "silence"},
}};

constexpr char kHtmlPage[] =
    "<!DOCTYPE html>\n<html><head><title>Portal de acceso</title></head>"
    "<body><h1>Inicie sesi&oacute;n para navegar</h1><p>Esta red requiere autenticaci&oacute;n.</p></body></html>\n";

// Takes one use of the first rule that `matches`; drops it when used up.
template <class Rule, class Match>
std::optional<Rule> takeFirst(std::vector<Rule>& rules, Match matches) {
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if (!matches(*it)) continue;
    // Copied first because erase invalidates the iterator. The copy therefore shows the count
    // before this use.
    Rule taken = *it;
    // A count of 2 drops to 1 and the rule stays; 1 drops to 0 and the rule is erased; -1 is never
    // counted down.
    if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
    return taken;
  }
  return std::nullopt;
}

}  // namespace

std::string Faults::AddRest(RestFault fault) {
  std::lock_guard lock(mu_);
  // Any id the caller set is replaced, so ids come from here only.
  fault.id = RandomId("fault");
  rest_.push_back(fault);
  return fault.id;
}

std::string Faults::ArmStream(StreamFault fault) {
  std::lock_guard lock(mu_);
  fault.id = RandomId("fault");
  stream_.push_back(fault);
  return fault.id;
}

std::optional<RestFault> Faults::TakeRest(std::string_view method, std::string_view path, std::string_view pcId) {
  std::lock_guard lock(mu_);
  // Counted before matching, so requests that no rule applies to are included.
  ++requests_[std::string(pcId)][std::string(method) + " " + std::string(path)];
  return takeFirst(rest_, [&](const RestFault& f) {
    // The path must be equal, not just a prefix; an empty method or PC id in the rule matches
    // every request.
    return f.path == path && (f.method.empty() || f.method == method) && (f.pcId.empty() || f.pcId == pcId);
  });
}

std::map<std::string, int> Faults::RequestsOf(std::string_view pcId) const {
  std::lock_guard lock(mu_);
  const auto found = requests_.find(pcId);
  return found == requests_.end() ? std::map<std::string, int>{} : found->second;
}

std::optional<StreamFault> Faults::TakeRefusal(std::string_view pcId) {
  std::lock_guard lock(mu_);
  // Refusals share a list with the other stream rules. Filtering by action here and in
  // TakeOnConnect keeps a refusal from being used up by a connection that was let in.
  return takeFirst(stream_, [&](const StreamFault& f) { return f.pcId == pcId && f.action == StreamAction::Refuse; });
}

std::optional<StreamFault> Faults::TakeOnConnect(std::string_view pcId) {
  std::lock_guard lock(mu_);
  return takeFirst(stream_, [&](const StreamFault& f) { return f.pcId == pcId && f.action != StreamAction::Refuse; });
}

int Faults::Clear(std::string_view id, std::string_view pcId) {
  std::lock_guard lock(mu_);
  // Generic so that one test serves both rule types. A given id decides alone, and pcId is then
  // ignored.
  const auto matches = [&](const auto& f) {
    if (!id.empty()) return f.id == id;
    return pcId.empty() || f.pcId == pcId;
  };
  return static_cast<int>(std::erase_if(rest_, matches) + std::erase_if(stream_, matches));
}

std::vector<RestFault> Faults::RestRules() const {
  std::lock_guard lock(mu_);
  return rest_;
}

std::vector<StreamFault> Faults::StreamRules() const {
  std::lock_guard lock(mu_);
  return stream_;
}

// Meant for rules with a status; status 0 stands for the router's own answer and is handled by the
// caller.
Reply FaultReply(const RestFault& fault) {
  switch (fault.body) {
    case FaultBody::Error: return ErrorReply(fault.status, fault.code, fault.message);
    case FaultBody::Html: return HtmlReply(fault.status, kHtmlPage);
    case FaultBody::Raw:
      return Reply{fault.status, fault.contentType.empty() ? "text/plain; charset=utf-8" : fault.contentType,
                   fault.raw};
    case FaultBody::Empty:
    case FaultBody::Normal: break;
  }
  return Reply{fault.status, "", ""};
}

std::string_view ActionName(StreamAction action) {
  for (const auto& [a, name] : kActions) {
    if (a == action) return name;
  }
  return "";
}

std::optional<StreamAction> ParseAction(std::string_view name) {
  for (const auto& [a, n] : kActions) {
    if (n == name) return a;
  }
  return std::nullopt;
}

}  // namespace velotrand::devcloud
