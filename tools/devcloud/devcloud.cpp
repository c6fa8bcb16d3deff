/*
 * Assembles the simulated cloud and starts its HTTP server. The hub and the faults are built first
 * because Cloud takes references to both, then the router over them, and Start adds the server
 * last. Teardown begins with the server, whose threads use all the other parts.
 */
#include "devcloud.h"

#include "cloud.h"
#include "faults.h"
#include "http_server.h"
#include "router.h"
#include "stream_hub.h"

namespace velotrand::devcloud {

DevCloud::DevCloud(const DevCloudOptions& options)
    : host_(options.host),
      hub_(std::make_unique<StreamHub>()),
      faults_(std::make_unique<Faults>()),
      cloud_(std::make_unique<Cloud>(options.clock ? *options.clock : base::RealClock(), *hub_, *faults_,
                                     CloudOptions{.demoPassword = options.demoPassword, .log = options.log})),
      router_(std::make_unique<Router>(*cloud_, *faults_, options.downloads)) {}

std::expected<std::unique_ptr<DevCloud>, base::Error> DevCloud::Start(const DevCloudOptions& options) {
  std::unique_ptr<DevCloud> cloud(new DevCloud(options));
  const ServerSetup setup{options.host, options.port, 2, options.heartbeat, options.log};
  auto server = HttpServer::Start(setup, *cloud->router_, *cloud->cloud_, *cloud->faults_);
  // On failure the partly built object is destroyed with server_ still null, which reset()
  // accepts.
  if (!server) return std::unexpected(server.error());
  cloud->server_ = std::move(*server);
  return cloud;
}

DevCloud::~DevCloud() { server_.reset(); }

std::uint16_t DevCloud::Port() const { return server_->Port(); }

std::string DevCloud::BaseURL() const {
  const bool ipv6 = host_.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(Port());
}

}  // namespace velotrand::devcloud
