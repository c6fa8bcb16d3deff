/*
 * Turns the program's arguments into a CommandLine, or into a help or error outcome. kOptions
 * serves both halves: ParseCommandLine looks up there what kind of value an option takes, and
 * Usage prints the table in its own order. Arguments are read from left to right up to the first
 * plain one; the rest is kept as it is and searched for a connect link. Nothing is carried out
 * here, the result only records what was asked, and a repeated option overwrites its earlier
 * value.
 */
#include "app/command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "agent/connect_link.h"
#include "build_settings.h"

namespace velotrand::app {

namespace {

enum class Kind { Boolean, Number, Text };

struct OptionSpec {
  std::string_view name;
  Kind kind;
  std::string_view help;
  std::string_view value = "texto";  // what the help calls a Text option's value
};

// Alphabetical, as the option list shows them.
constexpr OptionSpec kOptions[] = {
    {"background", Kind::Boolean, "arrancar sin mostrar la ventana (solo el ícono)"},
    {"config", Kind::Text,
     build::ForSystem("archivo de configuración (por defecto %AppData%\\Velotrand\\agent.json)",
                      "archivo de configuración (por defecto $XDG_CONFIG_HOME/Velotrand/agent.json; sin "
                      "$XDG_CONFIG_HOME, ~/.config/Velotrand/agent.json)")},
    {"no-browser", Kind::Boolean, "igual que --background (compatibilidad con 0.1)"},
    {"port", Kind::Number,
     build::ForSystem("puerto local de la ventana (por defecto 47830 + sesión de Windows)",
                      "puerto local de la ventana (por defecto 47830 + $XDG_SESSION_ID cuando es un número de 1 a "
                      "999; si no, 47831)")},
    {"quit", Kind::Boolean, "cerrar la Velotrand abierta con esta configuración y terminar"},
    {"report", Kind::Text,
     "guardar un informe para soporte en el archivo (si es una carpeta, dentro de ella) y terminar; los valores "
     "escaneados quedan ocultos salvo sus últimos 4 caracteres",
     "archivo"},
    {"unregister", Kind::Boolean,
     build::ForSystem("quitar el enlace velotrand: y el inicio con Windows si abren este programa, y terminar",
                      "quitar el enlace velotrand: y el inicio con la sesión si abren este programa, y terminar")},
};

// The pointer goes into the constant table, so it stays valid; null means the name is not listed.
const OptionSpec* findOption(std::string_view name) {
  for (const auto& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Only these spellings count: "yes" or an empty text gives nothing, which the caller reports as an
// error.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == no) return false;
  }
  return std::nullopt;
}

std::optional<int> parsePort(std::string_view s) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be compared too:
  // "80a" would otherwise pass as 80. An empty text or a number too big for int sets ec.
  if (ec != std::errc() || end != s.data() + s.size() || value < 0 || value > 65535) return std::nullopt;
  return value;
}

// Any name not tested here lands on noBrowser, so a new Boolean option needs its own line.
bool& flag(CommandLine& options, std::string_view name) {
  if (name == "background") return options.background;
  if (name == "quit") return options.quit;
  if (name == "unregister") return options.unregister;
  return options.noBrowser;
}

// Starts from a fresh result, so the options read before the mistake are dropped.
ParsedCommandLine failure(std::string message) {
  ParsedCommandLine parsed;
  parsed.outcome = ParsedCommandLine::Outcome::Error;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

std::string Usage() {
  std::string out = "Uso: Velotrand [opciones] [enlace velotrand:]\n";
  for (const auto& spec : kOptions) {
    out += "  --";
    out += spec.name;
    if (spec.kind == Kind::Number) out += " número";
    if (spec.kind == Kind::Text) {
      out += " ";
      out += spec.value;
    }
    out += "\n    \t";
    out += spec.help;
    out += "\n";
  }
  out +=
      "\nLos escaneos se guardan solo en esta PC, en la carpeta del archivo de configuración: los últimos 1000 en "
      "history.jsonl y, en la carpeta historial, un archivo por mes durante 13 meses (se cambia en Opciones).\n";
  return out;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CommandLine& opts = parsed.options;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string_view arg = args[i];
    // An empty argument or a lone "-" is plain and ends the options as well.
    if (arg.size() < 2 || arg[0] != '-') break;
    // From here on i points at the argument after this option, which may turn out to be its value.
    ++i;
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    // Already counted in i, so the "--" itself does not end up in plain.
    if (arg.size() == 2 && dashes == 2) break;  // "--" ends the options
    std::string_view name = arg.substr(dashes);
    // Refuses forms such as "---port" and "-=5", which have no usable name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("opción mal escrita: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    // Split at the first "=" only: "--config=a=b" gives the value "a=b". "--config=" gives an
    // empty value, which is not a missing one.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* spec = findOption(name);
    if (spec == nullptr) {
      // Help is not in the table, so it is recognised only here. It returns at once, and the
      // arguments after it are not read.
      if (name == "h" || name == "help") {
        parsed.outcome = ParsedCommandLine::Outcome::Help;
        return parsed;
      }
      return failure("opción desconocida: -" + std::string(name));
    }
    if (spec->kind == Kind::Boolean) {
      // A Boolean takes its value only after "=": "--quit=false" switches it off, while in "--quit
      // false" the second word is a plain argument.
      const std::optional<bool> on = value ? parseBool(*value) : std::optional(true);
      if (!on) return failure("valor no válido \"" + std::string(*value) + "\" para -" + std::string(name));
      flag(opts, name) = *on;
      continue;
    }
    if (!value) {
      if (i == args.size()) return failure("falta el valor de la opción -" + std::string(name));
      // The next argument is taken whatever it looks like: in "--config --quit" the path is
      // "--quit".
      value = args[i++];
    }
    // Text options other than report are stored as config, so a third one needs its own branch.
    if (spec->kind == Kind::Text) {
      (name == "report" ? opts.report : opts.config) = std::string(*value);
    } else if (auto port = parsePort(*value)) {
      opts.port = *port;
    } else {
      return failure("valor no válido \"" + std::string(*value) + "\" para -port: se espera un número de 0 a 65535");
    }
  }
  opts.plain.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  for (const auto& arg : opts.plain) {
    // No break here: a later link replaces an earlier one.
    if (agent::IsConnectLink(arg)) opts.connectLink = arg;
  }
  return parsed;
}

}  // namespace velotrand::app
