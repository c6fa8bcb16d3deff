/*
 * Takes the program from its arguments to its exit code. Run settles the one-shot commands first,
 * then claims the session and port, the data folder and the listening port, in that order; when
 * another agent has one of them, it may pass the connect link on and end. Past these it opens the
 * settings, starts the engine, and ties shell, updater and local server together with callbacks.
 * The shell then runs until it quits, and Run's locals are destroyed in reverse order, so the
 * server stops first and the locks go after the parts that rely on them.
 */
#include "app/startup.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "agent/agent.h"
#include "sound/player.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/hand_off.h"
#include "app/last_resort.h"
#include "app/log_setup.h"
#include "app/maintenance.h"
#include "archive/archive.h"
#include "base/periodic.h"
#include "app/opener.h"
#include "app/port.h"
#include "app/process.h"
#include "app/program_path.h"
#include "app/report_command.h"
#include "app/single_instance.h"
#include "app/ui_info_keeper.h"
#include "app/tray_state.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/spawn.h"
#include "build_settings.h"
#include "config/store.h"
#include "gui/app.h"
#include "gui/message_box.h"
#include "gui/options.h"
#include "net/http_server.h"
#include "protocol/registration.h"
#include "ui/server.h"
#include "update/install_record.h"
#include "update/trusted_keys.h"
#include "update/updater.h"
#include "window/wayland.h"

namespace velotrand::app {

namespace {

std::expected<std::filesystem::path, base::Error> configPath(const CommandLine& options) {
  if (options.config.empty()) return config::DefaultPath();
  std::error_code ec;
  // Run takes the data folder from the parent path, which is empty for a bare name such as
  // `a.json`, so the path is made absolute first.
  auto path = std::filesystem::absolute(base::PathFromUtf8(options.config), ec);
  if (ec) return base::PathFromUtf8(options.config);
  return path;
}

// The local port's listener; otherwise the exit code: 0 when the agent that
// holds the port took the hand-off, 1 after the warning.
std::expected<net::Listener, int> openLocalPort(int port, const std::string& baseURL, const std::string& key,
                                                const std::string& connectLink) {
  auto listener = net::Listener::Open("127.0.0.1", static_cast<std::uint16_t>(port));
  if (listener) return std::move(*listener);
  // Only an address in use can mean that an agent is there. askToShow then tells an agent from
  // another program on that port; any other error goes straight to the warning.
  if (listener.error().As<net::AddressInUse>() && askToShow(baseURL, key, connectLink)) return std::unexpected(0);
  const std::string text = base::Fmt(
      "Velotrand no pudo abrir su puerto local %s: %v.\n\nOtro programa puede estar usándolo. Cierre ese programa "
      "o avise a soporte (el detalle queda en agent.log).",
      "127.0.0.1:" + std::to_string(port), listener.error());
  base::Log(text);
  gui::messageBox("Velotrand", text, gui::kBoxWarning);
  return std::unexpected(1);
}

// The data folder's lock, or the exit code when another agent holds it: 0 when that
// agent took the hand-off, 1 after the warning. Two agents on one folder would type
// every scan twice and overwrite each other's settings.
std::expected<InstanceLock, int> lockDataFolder(const std::filesystem::path& dataDir, int port, const std::string& key,
                                                const std::string& connectLink) {
  auto lock = dataFolderLock(dataDir);
  if (lock) return std::move(*lock);
  const auto holder = readUIInfo(dataDir);
  // The holder's address comes from its own ui.json. Without that file, or when it names this
  // process's port, no other address is left to ask and the warning follows. The key sent was
  // loaded from the same folder.
  if (holder && holder->port != port) {
    const std::string holderURL = localURL(holder->port);
    if (askToShow(holderURL, key, connectLink)) return std::unexpected(0);
  }
  const std::string text = base::Fmt(
      "Otra Velotrand ya trabaja con la carpeta de datos %s, en otra sesión o en otro puerto. Ciérrela antes de "
      "abrir esta: dos a la vez escribirían dos veces cada escaneo.",
      base::PathToUtf8(dataDir));
  base::Log(text);
  gui::messageBox("Velotrand", text, gui::kBoxWarning);
  return std::unexpected(1);
}

void registerLinkScheme(const std::string& exe) {
  // A failure is only logged: the agent goes on without the link.
  if (auto registered = protocol::Register(exe); !registered) {
    base::Logf("No se pudo registrar el enlace velotrand: %v", registered.error());
  }
}

// The local server while it lives: serving on the listener, stopped (and its watch
// joined) when it goes. A server that stops by itself ends the shell with 1.
class localServer {
 public:
  localServer(net::Listener listener, net::ServerHandler handler, net::ServerScreen screen, gui::App& shell) {
    net::ServerOptions options;
    options.screen = std::move(screen);
    options.quick = &ui::Server::Quick;
    server_ = net::HttpServer::Start(std::move(listener), std::move(handler), std::move(options));
    // Wait blocks, so it needs a thread of its own. It returns both when the destructor stops the
    // server and when the server ends by itself; `stopping_` tells the two apart.
    watch_ = std::thread([this, &shell] {
      auto ended = server_->Wait();
      if (stopping_) return;
      base::Log(ended ? std::string("el servidor local se detuvo") : ended.error().Message());
      shell.Quit(1);
    });
  }
  ~localServer() {
    // Set before Stop, because the watch may wake as soon as the server ends; with the flag still
    // false it would log a failure and quit the shell with 1.
    stopping_ = true;
    server_->Stop();
    // The watch uses this object and the shell, so it must have ended before either goes.
    watch_.join();
  }
  localServer(const localServer&) = delete;
  localServer& operator=(const localServer&) = delete;

 private:
  std::unique_ptr<net::HttpServer> server_;
  // Atomic because the destroying thread writes it while the watch reads it.
  std::atomic<bool> stopping_ = false;
  std::thread watch_;
};

// The updater of this program, reading the feed of the settings or the build's.
std::shared_ptr<update::Updater> newUpdater(const std::filesystem::path& folder,
                                            const std::shared_ptr<config::Store>& settings,
                                            const std::shared_ptr<agent::Agent>& engine) {
  update::UpdaterOptions options;
  // The feed is read once, so a change in the settings counts from the next start; `autoUpdate`
  // below reads the settings at each call.
  const std::string feed = settings->Settings().UpdateFeed;
  options.feedURL = feed.empty() ? update::kDefaultFeed : feed;
  options.keys = update::TrustedKeys();
  options.running = build::kVersion;
  options.folder = folder;
  options.installs = build::kWindows;
  options.autoUpdate = [settings] { return settings->Settings().AutoUpdate; };
  options.idleFor = [engine] { return engine->IdleFor(); };
  options.launch = [](const std::filesystem::path& installer) {
    return base::StartProgram(base::PathToUtf8(installer), {"/S"});
  };
  return std::make_shared<update::Updater>(std::move(options));
}

// agent.log for the life of the program; closed, so written out, at its end.
class logFile {
 public:
  explicit logFile(const std::filesystem::path& dataDir) { setupLog(dataDir); }
  ~logFile() { base::SetLogOutput(nullptr); }
  logFile(const logFile&) = delete;
  logFile& operator=(const logFile&) = delete;
};

}  // namespace

int Run(const std::vector<std::string>& args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help: printToConsole(Usage()); return 0;
    case ParsedCommandLine::Outcome::Error: printToConsole(parsed.error + "\n" + Usage()); return 2;
    case ParsedCommandLine::Outcome::Run: break;
  }
  const CommandLine& options = parsed.options;
  holdQuitRequests();

  const auto path = configPath(options);
  if (!path) {
    base::Log(path.error().Message());
    return 1;
  }
  const std::filesystem::path dataDir = path->parent_path();
  // The one-shot commands return before the log is opened and the locks are taken, so they can run
  // beside an agent that holds them.
  if (options.quit) return quitRunningAgent(dataDir);
  if (options.unregister) return unregisterProgram(programPath());
  if (!options.report.empty()) return saveReportFromCommandLine(*path, options.report);
  // Declared before the parts below so that it outlives them: what they log while stopping, and a
  // report of a hang, still reach the file.
  const logFile log(dataDir);
  // Its destructor calls off the time limit, so it must run after those of the parts that may
  // hang. Being declared before them ensures that.
  lastResort ending;

  const int port = ChoosePort(options.port, sessionID());
  const std::string baseURL = localURL(port);

  // Needed before the locks, since a process that finds another agent must send the key with its
  // request.
  const auto key = loadOrNewKey(dataDir);
  if (!key) {
    base::Logf("No se pudo crear la clave de esta instalación: %v", key.error());
    return 1;
  }
  const auto instance = singleInstance(port);
  // The lock already shows that an agent is there, so an unanswered request is logged and the exit
  // code is still 0.
  if (!instance) {
    if (!askToShow(baseURL, *key, options.connectLink)) {
      base::Log("Ya hay una Velotrand en esta sesión pero no respondió a «mostrar ventana»");
    }
    return 0;
  }
  // Finds an agent of another session or port on the same folder, which the lock above does not
  // cover.
  const auto folder = lockDataFolder(dataDir, port, *key, options.connectLink);
  if (!folder) return folder.error();

  // Opened before the store and the engine, so a process that cannot have the port ends without
  // opening settings or history.
  auto listener = openLocalPort(port, baseURL, *key, options.connectLink);
  if (!listener) return listener.error();

  auto store = config::Store::Open(*path);
  if (!store) {
    base::Logf("No se pudo leer %s: %v", base::PathToUtf8(*path), store.error());
    return 1;
  }

  const bool wayland = window::WaylandSession();
  auto engine = agent::Agent::New(*store, typer::NewSystemTyper(), window::Current, base::RealClock(), {}, wayland,
                                  sound::NewSystemPlayer());
  // Created once the locks and the port are settled: a process that gives way to another agent
  // returns before this point.
  const uiInfoKeeper uiInfo(dataDir, port, *key);
  // Without its history file the engine still runs.
  if (auto history = engine->UseHistory(dataDir / "history.jsonl"); !history) {
    base::Logf("Historial: %v", history.error());
  }
  // The callbacks below copy this pointer, which keeps the store alive as long as any of them.
  const std::shared_ptr<config::Store> settings = *store;
  auto archive = std::make_shared<archive::Archive>(base::RealClock(), dataDir / "historial",
                                                    [settings] { return settings->Settings().ArchiveMonths; });
  // This call covers the start; the hourly one covers an agent left open for days.
  archive->Prune();
  // Captures `archive` by reference, which holds because `pruning` is declared later and so
  // destroyed first.
  const base::Periodic pruning(std::chrono::hours(1), [&archive] { archive->PruneIfNewDay(); });
  engine->UseArchive(archive);
  // Comes after UseHistory and UseArchive, so the engine has both from the start.
  engine->Start();

  const std::string exe = programPath();
  if (!exe.empty()) registerLinkScheme(exe);

  gui::Options shell;
  // The base address ends in a slash, so the query with the key can follow it directly.
  shell.URL = baseURL + "?k=" + *key;
  shell.StartHidden = options.startHidden();
  shell.DataDir = base::PathToUtf8(dataDir);
  shell.State = [settings, engine] { return trayState(*settings, *engine); };
  shell.TogglePause = [settings] { togglePause(*settings); };
  shell.OnQuit = [engine] { engine->Stop(); };
  gui::App app(std::move(shell));

  ui::Server server;
  server.Store = *store;
  server.Agent = engine;
  server.Version = build::kVersion;
  server.DefaultCloud = build::kDefaultCloud;
  server.Exe = exe;
  server.Key = *key;
  // Read here because the listener is moved into `serving` below.
  server.Port = listener->Port();
  server.ArchiveDir = archive->Folder();
  server.DataDir = dataDir;
  server.Reveal = revealFile;
  const std::filesystem::path updateDir = dataDir / "actualizacion";
  // Comes before the new updater starts on the same folder, so the two do not work in it at once.
  server.Updated = update::FinishInstall(updateDir, build::kVersion);
  server.Updater = newUpdater(updateDir, settings, engine);
  server.Updater->Start();
  server.Open = Opener(dataDir, build::kWebsite);
  // These callbacks refer to `app`, which is declared before `server` and `serving` and so
  // outlives both.
  server.OnShow = [&app] { app.Show(); };
  server.OnClose = [&app] { return app.Close(); };
  server.OnQuit = [&app] { app.Quit(); };
  server.OnStateRead = [&app] { app.PageSeen(); };
  // Given before serving begins, so the link is in place for the first request.
  if (!options.connectLink.empty()) server.Prefill(options.connectLink);
  auto handler = server.Handler();
  if (!handler) {
    base::Log(handler.error().Message());
    return 1;
  }
  // Declared last so that it is destroyed first: serving stops while the server, shell and engine
  // behind it still exist.
  const localServer serving(std::move(*listener), std::move(*handler), server.Screen(), app);

  base::Logf("Velotrand para %s %s en %s (nube por defecto %s, %s)", build::kSystem, build::kVersion, baseURL,
             build::kDefaultCloud, build::kToolchain);
  if (wayland) base::Log("Sesión Wayland: solo se escribe en ventanas X11 (XWayland).");
  const int code = app.Run();
  // Armed after the shell's end, so the limit measures the shutdown and not the session. The
  // destructors run after the return; if they take longer than 3 seconds, the process ends with
  // this same code.
  ending.Arm(code);
  return code;
}

}  // namespace velotrand::app
