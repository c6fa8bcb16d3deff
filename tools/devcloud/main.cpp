// velotrand-devcloud: the stand-in cloud as a program, for the demo and for tests
// that need it in another process.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/log.h"
#include "devcloud.h"

namespace {

using velotrand::devcloud::DevCloudOptions;

// The defaults quoted here are only text. The values in effect come from DevCloudOptions, so a
// change there needs one here too.
constexpr char kUsage[] =
    "uso: velotrand-devcloud [--listen HOST:PUERTO] [--port-file ARCHIVO] [--password CLAVE]\n"
    "                        [--heartbeat SEGUNDOS] [--descargas CARPETA] [--quiet]\n"
    "  --listen     dirección y puerto (0 elige uno libre); por omisión 127.0.0.1:0\n"
    "  --port-file  escribe allí el puerto elegido\n"
    "  --password   contraseña de demo@velotrand.test (también VELOTRAND_DEVCLOUD_PASSWORD);\n"
    "               por omisión velotrand-demo\n"
    "  --heartbeat  segundos entre mensajes \"heartbeat\" en flujos sin actividad (0: ninguno); por omisión 20\n"
    "  --descargas  carpeta servida en /agente/ (listas de versiones firmadas e instaladores)\n"
    "  --quiet      no escribe el registro de lo que hace\n";

// The result of parse. An empty `portFile` means that main writes no port file.
struct CommandLine {
  DevCloudOptions options;
  std::string portFile;
};

// Accepts a whole decimal number from 0 to `max`, both included. The end check refuses trailing
// characters such as "80x"; an empty text, a leading "+" or a value too large for long fails in
// from_chars.
std::optional<long> number(std::string_view text, long max) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return std::nullopt;
  return value;
}

// "127.0.0.1:8080", "localhost:0" or "[::1]:0".
bool parseListen(std::string_view text, DevCloudOptions& options) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:0" splits
  // into "[::1]" and "0".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  // The brackets only delimit the address, so the host is stored as "::1".
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const auto port = number(text.substr(colon + 1), 65535);
  // ":8080" and "[]:8080" have no host and are refused. `options` is untouched until both parts
  // are valid.
  if (host.empty() || !port) return false;
  options.host = std::string(host);
  options.port = static_cast<std::uint16_t>(*port);
  return true;
}

// False means an unknown name or a bad value. The field may have been written by then, which does
// no harm because parse discards the whole CommandLine.
bool parseOption(std::string_view name, std::string_view value, CommandLine& cl) {
  if (name == "--listen") return parseListen(value, cl.options);
  if (name == "--port-file") {
    cl.portFile = std::string(value);
    return !value.empty();
  }
  if (name == "--password") {
    cl.options.demoPassword = std::string(value);
    return !value.empty();
  }
  if (name == "--descargas") {
    cl.options.downloads = std::string(value);
    return !value.empty();
  }
  if (name == "--heartbeat") {
    // At most one hour; 0 is valid and turns the messages off.
    const auto seconds = number(value, 3600);
    if (seconds) cl.options.heartbeat = std::chrono::seconds(*seconds);
    return seconds.has_value();
  }
  return false;
}

std::optional<CommandLine> parse(int argc, char** argv) {
  CommandLine cl;
  cl.options.log = true;
  // Read before the arguments so that --password overrides it. A variable that is set but empty
  // counts as not set.
  if (const char* password = std::getenv("VELOTRAND_DEVCLOUD_PASSWORD"); password && *password) {
    cl.options.demoPassword = password;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The one option without a value, so it is handled before a value is looked for. "--quiet=1"
    // does not match here and ends as an unknown option.
    if (arg == "--quiet") {
      cl.options.log = false;
      continue;
    }
    std::string_view value;
    // Splits at the first "=", so "--password=a=b" gives the value "a=b".
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like: "--password --quiet" sets
      // the password to "--quiet". The increment keeps the loop from reading it again as an
      // option.
      value = argv[++i];
    } else {
      return std::nullopt;
    }
    if (!parseOption(arg, value, cl)) return std::nullopt;
  }
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  const auto cl = parse(argc, argv);
  if (!cl) {
    std::fputs(kUsage, stderr);
    // Exit status 2 means a bad command line, 1 a failed start or port file, and 0 an end by
    // signal.
    return 2;
  }
  // Blocked here, so the server's threads inherit the mask and only sigwait sees the signals.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto cloud = velotrand::devcloud::DevCloud::Start(cl->options);
  if (!cloud) {
    velotrand::base::Log(cloud.error().Message());
    return 1;
  }
  std::printf("devcloud escuchando en %s\n", (*cloud)->BaseURL().c_str());
  // Output to a pipe is buffered in blocks; without the flush, a parent process waiting for this
  // line would not see it while the program runs.
  std::fflush(stdout);
  // Written after Start has succeeded, so a new file tells a waiting process that the cloud is up,
  // and with port 0 it holds the port really chosen.
  if (!cl->portFile.empty()) {
    const auto written = velotrand::base::WriteFileAtomic(velotrand::base::PathFromUtf8(cl->portFile),
                                                          std::to_string((*cloud)->Port()) + "\n");
    if (!written) {
      velotrand::base::Log("devcloud: no se pudo escribir el puerto: " + written.error().Message());
      return 1;
    }
  }
  int signal = 0;
  // Main sleeps here until SIGINT or SIGTERM. One that arrived during the start stays pending
  // because of the mask, and ends this wait at once. Returning then destroys `cloud`.
  sigwait(&stop, &signal);
  if (cl->options.log) velotrand::base::Log("devcloud: fin (señal " + std::to_string(signal) + ")");
  return 0;
}
