/*
 * Gives tests and developers direct HTTP control over the simulated cloud: organisations,
 * connection codes, phones, scans and PCs. Each POST handler reads its fields through readFields,
 * calls one or two Cloud operations, and passes the result to Answer with a function that shapes
 * the success JSON. The GET handler turns a snapshot into JSON. All state is in Cloud; DevRoutes
 * ties the handlers to it and lists their paths.
 */
#include <chrono>

#include "base/json.h"
#include "codes.h"
#include "json_input.h"
#include "messages.h"
#include "routes.h"

namespace velotrand::devcloud {

namespace {

using base::json::ObjectReader;
using base::json::Value;

// 30 days, or 2,592,000 seconds.
constexpr std::int64_t kMaxValidSeconds = 30 * 24 * 3600;
// 16384 bytes; the error text in scan repeats this number, so change both together.
constexpr std::size_t kMaxScanValue = 16 * 1024;

// Reads the body's fields with `fields(reader)`; a bad body or field becomes its error reply.
template <class Fields>
std::optional<Reply> readFields(const Request& request, Fields fields) {
  auto body = ReadBody(request, true);
  if (!body) return ErrorReply(body.error());
  ObjectReader reader(*body);
  // The callback binds the caller's own variables to field names, so they are filled by reference.
  // Only Result() tells whether a field failed, and until then the values should not be used.
  fields(reader);
  if (auto read = reader.Result(); !read) return ErrorReply(InvalidRequest(read.error().Message()));
  // No reply means success: the caller goes on with its filled variables. Any other result must be
  // returned to the client as it is.
  return std::nullopt;
}

Value orgJson(const Org& org) {
  Value v = Value::object();
  v["org_id"] = org.id;
  v["org_name"] = org.name;
  v["email"] = org.email;
  return v;
}

// The number of open streams is passed in because it is not part of Pc.
Value pcJson(const Pc& pc, int streams) {
  Value v = Value::object();
  v["id"] = pc.id;
  v["org_id"] = pc.orgId;
  v["name"] = pc.name;
  v["platform"] = pc.platform;
  v["install_id"] = pc.installId;
  v["revoked"] = pc.revoked;
  // FollowJson wraps the value in an object, so only its "follow" member is taken, to avoid
  // nesting it twice.
  v["follow"] = FollowJson(pc.follow)["follow"];
  v["follow_all"] = pc.follow.all;
  v["open_streams"] = streams;
  return v;
}

Reply addOrg(Cloud& cloud, const Request& request) {
  std::string name, email, password;
  if (auto bad = readFields(
          request, [&](ObjectReader& r) { r.Field("name", name).Field("email", email).Field("password", password); })) {
    return *bad;
  }
  return Answer(cloud.AddOrg(name, email, password), [](const Org& org) { return JsonReply(200, orgJson(org)); });
}

Reply renameOrg(Cloud& cloud, const Request& request) {
  std::string id, name;
  if (auto bad = readFields(request, [&](ObjectReader& r) { r.Field("org_id", id).Field("name", name); })) return *bad;
  return Answer(cloud.RenameOrg(id, name), [](const Org& org) { return JsonReply(200, orgJson(org)); });
}

Reply connectionCode(Cloud& cloud, const Request& request) {
  std::string orgId, orgName;
  bool newOrg = false;
  // The starting value is the normal life of a code, converted to whole seconds.
  std::int64_t seconds = std::chrono::seconds(kConnectionCodeLife).count();
  if (auto bad = readFields(request, [&](ObjectReader& r) {
        r.Field("org_id", orgId).Field("new_org", newOrg).Field("org_name", orgName).Field("valid_seconds", seconds);
      })) {
    return *bad;
  }
  // Checked before any organisation is created, so a bad duration leaves nothing behind. 0 is
  // accepted.
  if (seconds < 0 || seconds > kMaxValidSeconds) return ErrorReply(InvalidRequest("\"valid_seconds\" fuera de rango."));
  // "new_org" wins over "org_id": the id of the organisation just created replaces whatever was
  // sent.
  if (newOrg) {
    auto org = cloud.AddOrg(orgName, "", "");
    if (!org) return ErrorReply(org.error());
    orgId = org->id;
  }
  return Answer(cloud.IssueConnectionCode(orgId, std::chrono::seconds(seconds)), [](const IssuedConnectionCode& c) {
    Value v = Value::object();
    v["code"] = c.code.code;
    v["display"] = DisplayCode(c.code.code);
    v["expires_at"] = TimeText(c.code.expiresAt);
    v["expires_in_seconds"] = c.code.seconds;
    // Merges the organisation's fields into the same object, so the client gets "code" and
    // "org_id" side by side.
    v.update(orgJson(c.org));
    return JsonReply(200, v);
  });
}

// A link code typed by a person, or the whole JSON content of the agent's QR code.
std::string linkCodeText(const std::string& text) {
  // Text starting with "{" is taken as QR content: {"code":"ABCD2345"} gives "ABCD2345". If
  // decoding or reading it fails, the text goes on unchanged and LinkPhone decides about it.
  if (!text.starts_with("{")) return text;
  auto qr = base::json::DecodeFirstValue(text);
  std::string code;
  if (qr && ObjectReader(*qr).Field("code", code).Result()) return code;
  return text;
}

Reply linkPhone(Cloud& cloud, const Request& request) {
  std::string code;
  // Starting values for a test phone. The request's "phone_id" is stored in existingId.
  NewPhone phone{"Teléfono de prueba", "android", ""};
  if (auto bad = readFields(request, [&](ObjectReader& r) {
        r.Field("code", code)
            .Field("name", phone.name)
            .Field("platform", phone.platform)
            .Field("phone_id", phone.existingId);
      })) {
    return *bad;
  }
  return Answer(cloud.LinkPhone(linkCodeText(code), phone), [](const LinkedPhone& l) {
    // Starts from the JSON form PeerJson builds, then adds the ids a test needs for later calls
    // such as /dev/phones/remove.
    Value v = PeerJson(l.phone);
    v["phone_id"] = l.phone.id;
    v["org_id"] = l.phone.orgId;
    v["pc_id"] = l.pcId;
    return JsonReply(200, v);
  });
}

Reply removePhone(Cloud& cloud, const Request& request) {
  std::string id;
  if (auto bad = readFields(request, [&](ObjectReader& r) { r.Field("phone_id", id); })) return *bad;
  return Answer(cloud.RemovePhone(id), [](const std::vector<std::string>& pcs) {
    Value v = Value::object();
    v["changed_pcs"] = pcs;
    return JsonReply(200, v);
  });
}

Reply scan(Cloud& cloud, const Request& request) {
  ScanInput in;
  if (auto bad = readFields(request, [&](ObjectReader& r) {
        r.Field("phone_id", in.phoneId).Field("value", in.value).Field("session_id", in.sessionId);
        r.Field("session_name", in.sessionName).Field("symbology", in.symbology).Field("quantity", in.quantity);
      })) {
    return *bad;
  }
  // Both checks run before the cloud is touched. The limit counts bytes, not characters: in UTF-8
  // an "é" uses two.
  if (in.value.empty()) return ErrorReply(InvalidRequest("falta \"value\", el texto escaneado."));
  if (in.value.size() > kMaxScanValue) return ErrorReply(InvalidRequest("\"value\" admite hasta 16384 bytes."));
  return Answer(cloud.SendScan(in), [](const SentScan& s) {
    Value v = Value::object();
    v["id"] = s.scan.id;
    v["session_id"] = s.scan.sessionId;
    v["followers"] = s.followers;
    v["delivered"] = s.delivered;
    return JsonReply(200, v);
  });
}

Reply renamePc(Cloud& cloud, const Request& request) {
  std::string id, name;
  if (auto bad = readFields(request, [&](ObjectReader& r) { r.Field("pc_id", id).Field("name", name); })) return *bad;
  // "open_streams" is a fixed 0 in this answer; the stream counts come from /dev/state.
  return Answer(cloud.RenamePc(id, name), [](const Pc& pc) { return JsonReply(200, pcJson(pc, 0)); });
}

Reply revokePc(Cloud& cloud, const Request& request) {
  std::string id;
  if (auto bad = readFields(request, [&](ObjectReader& r) { r.Field("pc_id", id); })) return *bad;
  return Answer(cloud.RevokePc(id), [](int closed) {
    // The closure receives the number of streams that were closed, which lets a test check that
    // revoking cut the connections.
    Value v = Value::object();
    v["closed_streams"] = closed;
    return JsonReply(200, v);
  });
}

Reply state(Cloud& cloud, const Request& request) {
  // The three lists come from a single Snapshot call rather than one call each.
  const CloudSnapshot snapshot = cloud.Snapshot(QueryValue(request.query, "org_id"));
  Value v = Value::object();
  v["orgs"] = Value::array();
  for (const auto& org : snapshot.orgs) v["orgs"].push_back(orgJson(org));
  v["pcs"] = Value::array();
  for (const auto& [pc, streams] : snapshot.pcs) v["pcs"].push_back(pcJson(pc, streams));
  v["phones"] = Value::array();
  for (const auto& phone : snapshot.phones) {
    // Copied into a new object so the organisation id can be added to what PeerJson gives.
    Value p = PeerJson(phone);
    p["org_id"] = phone.orgId;
    v["phones"].push_back(p);
  }
  return JsonReply(200, v);
}

}  // namespace

// The returned routes refer to cloud, so it must outlive them.
std::vector<Route> DevRoutes(Cloud& cloud) {
  // Adapts a handler to the one-argument form a Route needs. The function pointer is copied into
  // the inner lambda, and the reference is to the Cloud itself, so the result stays valid after
  // bind is gone.
  const auto bind = [&cloud](Reply (*fn)(Cloud&, const Request&)) {
    return [&cloud, fn](const Request& request) { return fn(cloud, request); };
  };
  return {
      {"POST", "/dev/orgs", bind(addOrg)},
      {"POST", "/dev/orgs/rename", bind(renameOrg)},
      {"POST", "/dev/connection-codes", bind(connectionCode)},
      {"POST", "/dev/phones/link", bind(linkPhone)},
      {"POST", "/dev/phones/remove", bind(removePhone)},
      {"POST", "/dev/scans", bind(scan)},
      {"POST", "/dev/pcs/rename", bind(renamePc)},
      {"POST", "/dev/pcs/revoke", bind(revokePc)},
      {"GET", "/dev/state", bind(state)},
  };
}

}  // namespace velotrand::devcloud
