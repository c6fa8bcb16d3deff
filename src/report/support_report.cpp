#include "report/support_report.h"

#include <chrono>
#include <cstdio>
#include <string_view>

#include "base/hostname.h"
#include "base/local_time.h"
#include "base/time_text.h"
#include "build_settings.h"
#include "report/file_tail.h"
#include "report/masking.h"
#include "report/report_file.h"
#include "report/system_description.h"

namespace velotrand::report {

namespace {

// Notepad before Windows 10 reads UTF-8 text right only with the mark and CR LF line ends.
constexpr char kTextStart[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";

// A file of the report and the line that LÉAME.txt gives it.
struct Part {
  ZipEntry entry;
  std::string about;
};

// What the report holds and what was left out.
struct Parts {
  std::vector<Part> files;
  std::vector<std::string> missing;
};

std::string textFile(const std::vector<std::string>& lines) {
  std::string out = kTextStart;
  for (const std::string& line : lines) {
    out += line;
    out += kLineEnd;
  }
  return out;
}

std::tm localTimeOf(base::TimePoint t) { return base::ToLocalTime(std::chrono::system_clock::to_time_t(t)).tm; }

std::string offsetText(long seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const long minutes = (seconds < 0 ? -seconds : seconds) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "UTC%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
  return text;
}

std::string systemText(const ReportSources& sources) {
  const auto made = base::ToLocalTime(std::chrono::system_clock::to_time_t(sources.MadeAt));
  return textFile({
      std::string("Velotrand ") + sources.Version + " para " + build::kSystem + " (" + build::kToolchain + ")",
      "Sistema operativo: " + SystemDescription(),
      "Nombre de la PC: " + base::Hostname(),
      "Zona horaria: " + offsetText(made.offsetSeconds),
      "Informe hecho: " +
          base::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(sources.MadeAt), made.offsetSeconds),
      std::string("Hecho desde: ") + (sources.State ? "la ventana de Velotrand" : "la línea de comandos (--report)"),
  });
}

std::string configText(const ReportSources& sources) {
  base::json::Value out = {{"settings", config::ToJSON(sources.Settings)}};
  base::json::Value pairing = nullptr;
  if (sources.Pairing) {
    pairing = {{"device_name", sources.Pairing->DeviceName},
               {"org_name", sources.Pairing->OrgName},
               {"base_url", sources.Pairing->BaseURL},
               {"device_id", sources.Pairing->DeviceID}};
  }
  out["pairing"] = std::move(pairing);
  if (!sources.ConfigProblem.empty()) out["error"] = sources.ConfigProblem;
  return base::json::EncodeIndented(out) + "\n";
}

std::string historyText(const ReportSources& sources) {
  const std::size_t skip = sources.Events.size() > kReportEvents ? sources.Events.size() - kReportEvents : 0;
  std::string out;
  for (std::size_t i = skip; i < sources.Events.size(); ++i) {
    const agent::Event& event = sources.Events[i];
    out += agent::EncodeEventLine(sources.FullCodes ? event : MaskEvent(event));
    out += '\n';
  }
  return out;
}

void addLog(Parts& parts, const std::filesystem::path& dataDir, const std::string& name, const std::string& about) {
  auto tail = ReadTail(dataDir / name, kLogTailBytes);
  if (!tail) {
    parts.missing.push_back(name + ": " + tail.error().Message());
    return;
  }
  if (*tail) parts.files.push_back({{name, std::move(**tail)}, about});
}

std::string readme(const ReportSources& sources, const Parts& parts) {
  std::vector<std::string> lines = {
      "Informe de Velotrand para soporte",
      "",
      "Este informe reúne lo que soporte necesita para entender qué pasa con Velotrand en esta PC:",
      "",
  };
  for (const Part& part : parts.files) lines.push_back("- " + part.entry.Name + ": " + part.about);
  lines.push_back("");
  lines.push_back("No contiene ninguna contraseña ni el token con el que esta PC se conecta a la nube.");
  if (sources.FullCodes) {
    lines.push_back(
        "Los valores escaneados aparecen completos: al guardar el informe se eligió «incluir los códigos "
        "completos».");
  } else {
    lines.push_back(
        "Los valores escaneados aparecen ocultos salvo sus últimos 4 caracteres (por ejemplo "
        "«******1234»; un valor de 4 caracteres o menos queda como es): al guardar el informe no se "
        "eligió «incluir los códigos completos».");
  }
  if (!sources.State) {
    lines.push_back(
        "Este informe se hizo desde la línea de comandos (--report): no incluye estado.json, el estado "
        "que solo la Velotrand abierta puede dar.");
  }
  if (!parts.missing.empty()) {
    lines.push_back("");
    lines.push_back("No se pudo incluir:");
    for (const std::string& missing : parts.missing) lines.push_back("- " + missing);
  }
  lines.push_back("");
  lines.push_back("Nada de esto se envía por sí solo: usted decide a quién se lo entrega.");
  return textFile(lines);
}

}  // namespace

std::vector<ZipEntry> ReportEntries(const ReportSources& sources) {
  Parts parts;
  parts.files.push_back(
      {{"sistema.txt", systemText(sources)},
       "la versión de Velotrand, el sistema operativo, la zona horaria y cuándo se hizo el informe."});
  parts.files.push_back({{"configuracion.json", configText(sources)},
                         "las opciones de Velotrand y los nombres de su conexión: el de esta PC, el de la "
                         "organización, la dirección de la nube y el identificador de la PC."});
  if (sources.State) {
    parts.files.push_back({{"estado.json", base::json::EncodeIndented(*sources.State) + "\n"},
                           "el estado de Velotrand al hacer el informe, sin la lista de escaneos."});
  }
  addLog(parts, sources.DataDir, "agent.log", "el final del registro de Velotrand (hasta 1 MiB).");
  addLog(parts, sources.DataDir, "agent.log.1", "el final del registro anterior (hasta 1 MiB).");
  parts.files.push_back(
      {{"historial.jsonl", historyText(sources)}, "los últimos escaneos (hasta 1000), uno por línea."});

  std::vector<ZipEntry> entries = {{"LÉAME.txt", readme(sources, parts)}};
  for (Part& part : parts.files) entries.push_back(std::move(part.entry));
  return entries;
}

std::expected<std::filesystem::path, base::Error> SaveReportIn(const std::filesystem::path& folder,
                                                               const ReportSources& sources) {
  const std::tm made = localTimeOf(sources.MadeAt);
  auto path = FreeReportPath(folder, made);
  if (!path) return std::unexpected(path.error());
  if (auto written = WriteZip(*path, ReportEntries(sources), made); !written) return std::unexpected(written.error());
  return *path;
}

std::expected<void, base::Error> SaveReportAs(const std::filesystem::path& path, const ReportSources& sources) {
  return WriteZip(path, ReportEntries(sources), localTimeOf(sources.MadeAt));
}

std::string NotSavedSentence(const base::Error& err) {
  std::string why = err.Message();
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return "No se pudo guardar el informe: " + why + ".";
}

}  // namespace velotrand::report
