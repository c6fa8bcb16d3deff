// GET /api/state: everything the page draws, from local state, plus the
// cloud's phone list when asked for.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "autostart/autostart.h"
#include "base/file_io.h"
#include "base/hostname.h"
#include "base/log.h"
#include "base/time_limit.h"
#include "build_settings.h"
#include "cloud/errors.h"
#include "ui/device_error.h"
#include "ui/query.h"
#include "ui/replies.h"
#include "ui/server.h"
#include "ui/state_json.h"

namespace velotrand::ui {

namespace {

// The age compared with this is in nanoseconds and the test is strict: a link notice 19 seconds
// old is shown, one exactly 20 seconds old is not.
constexpr auto kLinkNoticeFor = std::chrono::seconds(20);
constexpr char kLive[] = "live";
constexpr char kUnreadablePairing[] = "No se pudo leer la conexión guardada de esta PC. Vuelva a entrar con su cuenta.";
constexpr char kHistoryUnsaved[] =
    "No se pudo guardar el historial en esta PC: revise que el disco tenga espacio libre. "
    "Los escaneos se siguen escribiendo.";

// "last_seen_at" is present even without a time: an empty text becomes null, not "".
base::json::Value peerView(const cloud::Peer& peer, bool following) {
  base::json::Value view = {{"id", peer.ID}, {"name", peer.Name}, {"following", following}};
  view["last_seen_at"] = peer.LastSeenText.empty() ? base::json::Value() : base::json::Value(peer.LastSeenText);
  return view;
}

// Values are stored as encoded JSON text, which reportBody pastes in unchanged. A second put under
// the same key replaces the first, and localState relies on that for "paired" and "notice".
void put(std::map<std::string, std::string>& report, const std::string& key, const base::json::Value& value) {
  report[key] = base::json::Encode(value);
}

// FNV-1a, 64 bits.
void mix(std::uint64_t& hash, std::string_view bytes) {
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up in the low eight bits. With a signed char, 0xC3 would
    // otherwise widen to a negative number and flip the upper bits too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
}

using Members = std::map<std::string, std::string>;

// Stands for every byte of the report: the events by their version, the rest as they are.
std::string reportTag(const Members& report, const LiveFrame& live, const agent::EventsText& events) {
  // The hash runs on from one mix to the next, so order counts; the map's sorted order makes equal
  // reports give equal tags. The text under "live" is empty in a page's report, which is why the
  // frame's halves are mixed in separately.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const auto& [key, text] : report) {
    mix(hash, key);
    mix(hash, text);
  }
  mix(hash, live.before);
  // The version stands in for the events' text to spare hashing the whole history, so it has to
  // change whenever that text does, or a page would keep an old one.
  mix(hash, std::to_string(events.Version));
  mix(hash, live.after);
  // Two quotes, 16 hex digits and the closing zero take 19 bytes. The quotes belong to the tag, as
  // HTTP writes it.
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return tag;
}

// The members in name order, as replies built as maps are; "live" is its frame around the events.
std::string reportBody(const Members& report, const LiveFrame& live, const agent::EventsText& events) {
  std::string body;
  // 3 is for the braces and the newline, 4 per member for its key's quotes, colon and comma. For
  // {"a":1,"b":2} that gives 3 + 6 + 6 = 15 against 14 written, as the first member has no comma.
  std::size_t size = 3 + live.before.size() + events.JSON->size() + live.after.size();
  for (const auto& [key, text] : report) size += key.size() + text.size() + 4;
  body.reserve(size);
  body += '{';
  for (const auto& [key, text] : report) {
    if (body.size() > 1) body += ',';
    body += base::json::Encode(base::json::Value(key));
    body += ':';
    if (key == kLive) {
      body += live.before;
      body += *events.JSON;
      body += live.after;
    } else {
      body += text;
    }
  }
  body += "}\n";
  return body;
}

// The report, or 304 when the page already has these very bytes; a report sent
// before under the same tag is sent again as it was.
Reply reportReply(const Request& request, const Members& report, const LiveFrame& live, const agent::EventsText& events,
                  ReportCache& cache) {
  const std::string tag = reportTag(report, live, events);
  Reply reply;
  reply.SetHeader("ETag", tag);
  // Compared before any body is built, so an unchanged report costs one hash. The tag is already
  // set by then, and so goes out with the 304 as well.
  if (request.HeaderValue("If-None-Match") == tag) {
    reply.status = 304;
    return reply;
  }
  reply.SetHeader("Content-Type", "application/json");
  reply.sharedBody = cache.Get(tag, [&] { return reportBody(report, live, events); });
  return reply;
}

}  // namespace

Reply Server::state(const Request& request, const base::Context& ctx) {
  if (OnStateRead) OnStateRead();
  // One reading of the events serves the tag, the body and "events_total", so the three agree even
  // if a scan arrives meanwhile.
  const agent::EventsText events = Agent->EventsJSON();
  const LiveFrame liveFrame = LiveFrameOf(Agent->Live());
  ReportMembers report;
  // The report is filled in either way; an empty result says that there is no usable pairing, and
  // then neither the identity sync nor the phone list is tried.
  if (const auto paired = localState(report, events, true)) {
    pairing_->MaybeSyncIdentity(*paired);
    // This may wait on the cloud up to Limits.peers. The live frame was taken before it, so what
    // SetPeers changes in the agent can't show in this report.
    if (FirstQueryValue(request.target, "peers") == "1") addPeers(report, request, ctx, *paired);
  }
  return reportReply(request, report, liveFrame, events, lastReport_);
}

// Fills in the members known without asking the cloud for phones and returns a copy of the
// pairing, if there is one. `forPage` is false for the support report, which must not use up what
// is meant for the page.
std::optional<agent::PairedClient> Server::localState(ReportMembers& report, const agent::EventsText& events,
                                                      bool forPage) {
  const std::string hostname = hostname_.Get(*Clock, [] { return base::Hostname(); });
  std::string suggested = Store->LastDeviceName();
  if (suggested.empty()) suggested = hostname;
  // With no program path the question isn't asked at all, and autostart is reported as off.
  const bool autostart = !Exe.empty() && autostartEnabled_.Get(*Clock, [this] { return autostart::Enabled(Exe); });

  put(report, "settings", config::ToJSON(Store->Settings()));
  put(report, "archive_dir", base::PathToUtf8(ArchiveDir));
  // Without this empty entry the body would have no "live" at all, since reportBody writes the
  // keys it finds in the map.
  report[kLive];  // its frame goes around the events
  // The default for both early returns below; replaced once a pairing has been read.
  put(report, "paired", false);
  put(report, "default_cloud", DefaultCloud);
  put(report, "hostname", hostname);
  put(report, "suggested_name", suggested);
  put(report, "version", Version);
  put(report, "platform", build::kPlatform);
  put(report, "autostart", {{"enabled", autostart}, {"supported", true}});
  if (Updater) put(report, "update", updateJSON());
  // Long values fill the history before its count does: how many it would show otherwise.
  if (events.Counted > events.Count) put(report, "events_total", events.Counted);

  // One notice fits in the report, so the order is the priority: the stored one, then a recent
  // link notice, then the unsaved history. An unreadable pairing, found further down, replaces
  // whichever was put here.
  if (std::string notice = Store->Notice(); !notice.empty()) {
    put(report, "notice", notice);
  } else if (auto [text, at] = LinkNotice();
             !text.empty() && nowNanoseconds() - at < std::chrono::nanoseconds(kLinkNoticeFor).count()) {
    put(report, "notice", text);
  } else if (Agent->HistoryUnsaved()) {
    put(report, "notice", kHistoryUnsaved);
  }

  // Three outcomes: an error when the pairing can't be read, an empty value when there is none, or
  // the paired client.
  auto access = pairing_->Current();
  if (!access) {
    base::Logf("No se pudo leer la conexión guardada: %v", access.error());
    put(report, "notice", kUnreadablePairing);
    return std::nullopt;
  }
  if (!*access) {
    if (forPage) {
      // Taking the link hands it over, so this is done for a page's report alone; the support
      // report would otherwise swallow it before the page saw it.
      if (auto link = prefill.take()) put(report, "prefill", ToJSON(*link));
    }
    return std::nullopt;
  }
  const agent::PairedClient& paired = **access;
  put(report, "paired", true);
  put(report, "device_name", paired.Pairing.DeviceName);
  put(report, "base_url", paired.Pairing.BaseURL);
  put(report, "org_name", paired.Pairing.OrgName);
  return paired;
}

// The same local report as a JSON value instead of text, for the support report, which carries the
// events separately.
base::json::Value Server::stateWithoutEvents() {
  ReportMembers report;
  localState(report, Agent->EventsJSON(), false);
  const LiveFrame frame = LiveFrameOf(Agent->Live());
  // "null" fills the gap between the frame's halves so that the text parses; the member is then
  // erased below.
  report[kLive] = frame.before + "null" + frame.after;
  base::json::Value state = base::json::Value::object();
  for (const auto& [key, text] : report) {
    auto value = base::json::DecodeDocument(text);
    // Text that doesn't decode is kept as a plain string, so one odd member doesn't lose the rest.
    state[key] = value ? std::move(*value) : base::json::Value(text);
  }
  state[kLive].erase("events");
  return state;
}

// State reports that come while the phone list is asked for share that one call.
void Server::addPeers(ReportMembers& report, const Request& request, const base::Context& ctx,
                      const agent::PairedClient& paired) {
  base::TimeLimit limit(ctx, Limits.peers);
  // The call is shared by device, so the lambda's answer may serve other reports too. Without a
  // list, the reason is taken from this report's own limit.
  const auto list = phoneLists.Run(paired.Pairing.DeviceID, request.receivedAt, limit.Context(),
                                   [&] { return askPhoneList(ctx, limit.Context(), paired.Client); });
  if (!list) {
    put(report, "peers_error", cloud::Friendly(limit.Context().Err()));
    return;
  }
  if (!list->peers || !list->config) {
    // Both answers are needed, the configuration to mark who is followed. If both failed, the
    // phone list's error is the one shown. The rest of the report still goes out.
    put(report, "peers_error", deviceErr(!list->peers ? list->peers.error() : list->config.error()).Message());
    return;
  }
  const std::set<std::string> followed(list->config->Follow.begin(), list->config->Follow.end());
  base::json::Value peers = base::json::Value::array();
  // "following" reflects the explicit list alone: with follow_all on and an empty list, each phone
  // says false.
  for (const cloud::Peer& peer : *list->peers) peers.push_back(peerView(peer, followed.contains(peer.ID)));
  put(report, "peers", peers);
  put(report, "follow_all", list->config->FollowAll);
}

std::optional<Server::PhoneList> Server::askPhoneList(const base::Context& ctx, const base::Context& limit,
                                                      const cloud::Client& cloud) {
  // Braces evaluate left to right: the phones are asked for first, then the configuration, even if
  // the first call failed. Both draw on the same time limit. A time-out while the page is still
  // there is returned as an answer with errors.
  PhoneList list{cloud.Peers(limit), cloud.Config(limit)};
  // A failure because this report's page went away is no answer for the others.
  if (ctx.Done() && (!list.peers || !list.config)) return std::nullopt;
  // The agent is given the phones when both calls worked, so a half-failed answer leaves what it
  // had.
  if (list.peers && list.config) Agent->SetPeers(*list.peers);
  return list;
}

}  // namespace velotrand::ui
