/*
 * Checks the command line parser and the usage text as plain functions. The parsing tests hand
 * ParseCommandLine a list of arguments without the program name, look at the outcome first, and
 * then read the options or the error. Nothing is shared between tests, so they can run in any
 * order. The usage tests search the text of Usage() for fragments instead of comparing it whole,
 * and build::kWindows picks which system's wording must be there.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "build_settings.h"

namespace velotrand::app {
namespace {

using Outcome = ParsedCommandLine::Outcome;

TEST(CommandLine, ReadsOptionsInEveryForm) {
  // Rows are filled by position, so the -unregister row has to spell out quit's false to reach the
  // last field. Port 0 is expected both when no port is given and for an explicit -port=0.
  struct Case {
    std::vector<std::string> args;
    int port;
    bool hidden;
    std::string config;
    bool quit = false;
    bool unregister = false;
  } cases[] = {
      {{}, 0, false, ""},
      {{"-port", "47900"}, 47900, false, ""},
      {{"--port=47900"}, 47900, false, ""},
      {{"-port=0"}, 0, false, ""},
      {{"--background"}, 0, true, ""},
      {{"-no-browser"}, 0, true, ""},
      {{"-background=false"}, 0, false, ""},
      {{"--config", "C:\\x\\agent.json", "-background"}, 0, true, "C:\\x\\agent.json"},
      {{"-config=a=b.json"}, 0, false, "a=b.json"},
      {{"--quit", "--config", "d.json"}, 0, false, "d.json", true},
      {{"-unregister"}, 0, false, "", false, true},
  };
  // An inline value starts after the first equals sign: "-config=a=b.json" gives the option config
  // and the value "a=b.json". A switch such as -background takes a value only in that form, so
  // "-background=false" leaves the window visible.
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    // A row that does not parse ends the test here and prints the parser's own message, since its
    // options would say nothing useful.
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    EXPECT_EQ(parsed.options.port, c.port);
    // Either -background or -no-browser makes startHidden() true, so the rows compare the combined
    // answer, not the single switches.
    EXPECT_EQ(parsed.options.startHidden(), c.hidden);
    EXPECT_EQ(parsed.options.config, c.config);
    EXPECT_EQ(parsed.options.quit, c.quit);
    EXPECT_EQ(parsed.options.unregister, c.unregister);
  }
}

TEST(CommandLine, ReadsWhereToSaveTheReportApartFromTheConfiguration) {
  struct Case {
    std::vector<std::string> args;
    std::string report;
    std::string config;
  } cases[] = {
      {{"--report", "informe.zip"}, "informe.zip", ""},
      {{"-report=C:\\Users\\Ana\\Mis informes"}, "C:\\Users\\Ana\\Mis informes", ""},
      {{"--report", "r.zip", "--config", "d.json"}, "r.zip", "d.json"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    EXPECT_EQ(parsed.options.report, c.report);
    EXPECT_EQ(parsed.options.config, c.config);
  }
  // As the last argument, --report has nothing after it to take as its value. The message names
  // the option with one dash even though it was given with two.
  const auto missing = ParseCommandLine({"--report"});
  EXPECT_EQ(missing.outcome, Outcome::Error);
  EXPECT_EQ(missing.error, "falta el valor de la opción -report");
}

TEST(CommandLine, StopsAtTheFirstPlainArgumentOrDoubleDash) {
  // The word "plain" ends option reading and is kept, so the port after it stays 0 and both of its
  // words join the plain list.
  auto parsed = ParseCommandLine({"-background", "plain", "-port", "1"});
  ASSERT_EQ(parsed.outcome, Outcome::Run);
  EXPECT_EQ(parsed.options.port, 0);
  EXPECT_EQ(parsed.options.plain, (std::vector<std::string>{"plain", "-port", "1"}));

  // The double dash also ends option reading but is dropped itself, so the list starts at "-port".
  parsed = ParseCommandLine({"--", "-port", "1"});
  ASSERT_EQ(parsed.outcome, Outcome::Run);
  EXPECT_EQ(parsed.options.plain, (std::vector<std::string>{"-port", "1"}));
}

TEST(CommandLine, PicksTheLastConnectLink) {
  // Case, leading spaces and missing slashes do not stop the third argument from counting as a
  // link, and it wins over the first. "velotrandx:y" comes later but does not count, because the
  // colon must follow the scheme name directly. The link is kept exactly as given, spaces
  // included.
  const auto parsed = ParseCommandLine(
      {"velotrand://conectar?code=A", "otro", "  VeloTrand:conectar?code=B  ", "https://x", "velotrandx:y"});
  ASSERT_EQ(parsed.outcome, Outcome::Run);
  EXPECT_EQ(parsed.options.connectLink, "  VeloTrand:conectar?code=B  ");
  EXPECT_EQ(ParseCommandLine({"no es enlace"}).options.connectLink, "");
}

TEST(CommandLine, HelpAndErrors) {
  for (std::string help : {"-h", "-help", "--help", "--h"}) {
    EXPECT_EQ(ParseCommandLine({help}).outcome, Outcome::Help) << help;
  }
  // The vector type is written out because a range-for cannot deduce one from nested braces. Ports
  // fail when missing, not a whole number, negative or above 65535, as 70000 is. "---port" has a
  // dash too many and "-=x" has no name.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"-unknown"},
                                                               {"-port"},
                                                               {"-port", "abc"},
                                                               {"-port=1.5"},
                                                               {"-port=-1"},
                                                               {"-port=70000"},
                                                               {"-background=maybe"},
                                                               {"---port=1"},
                                                               {"-=x"}}) {
    const auto parsed = ParseCommandLine(bad);
    EXPECT_EQ(parsed.outcome, Outcome::Error) << bad[0];
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(CommandLine, UsageListsEveryOptionWithItsHelp) {
  const std::string usage = Usage();
  for (const char* text :
       {"  --port número", "  --background", "arrancar sin mostrar la ventana (solo el ícono)", "  --no-browser",
        "igual que --background (compatibilidad con 0.1)", "  --config texto", "  --quit", "  --unregister",
        "  --report archivo\n    \tguardar un informe para soporte en el archivo (si es una carpeta, dentro de ella) y "
        "terminar"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  // Matches an option line that starts with a single dash and a p. A line with "  --port" does not
  // match, since its second dash stands where the p would be.
  EXPECT_EQ(usage.find("\n  -p"), std::string::npos) << "the two-dash forms, as the README writes them";
  EXPECT_NE(usage.find("un archivo por mes durante 13 meses"), std::string::npos) << "what history is kept, and where";
}

// The defaults and the sign-in entry are told as each system has them.
TEST(CommandLine, UsageTellsThisSystemsDefaults) {
  // Each fragment has to run on to the words that differ between systems. Both lists share
  // beginnings such as "puerto local de la ventana", and a fragment that stopped there would fail
  // the check that the other system's text is absent.
  const std::vector<std::string> windows = {
      "puerto local de la ventana (por defecto 47830 + sesión de Windows)",
      "archivo de configuración (por defecto %AppData%\\Velotrand\\agent.json)",
      "quitar el enlace velotrand: y el inicio con Windows si abren este programa, y terminar",
  };
  const std::vector<std::string> onLinux = {
      "puerto local de la ventana (por defecto 47830 + $XDG_SESSION_ID cuando es un número de 1 a 999; si no, 47831)",
      "archivo de configuración (por defecto $XDG_CONFIG_HOME/Velotrand/agent.json; sin $XDG_CONFIG_HOME, "
      "~/.config/Velotrand/agent.json)",
      "quitar el enlace velotrand: y el inicio con la sesión si abren este programa, y terminar",
  };
  const std::string usage = Usage();
  for (const auto& text : build::kWindows ? windows : onLinux) EXPECT_NE(usage.find(text), std::string::npos) << text;
  for (const auto& text : build::kWindows ? onLinux : windows) EXPECT_EQ(usage.find(text), std::string::npos) << text;
  // Catches a mention of the other system anywhere in the text, also outside the fragments listed
  // above.
  EXPECT_EQ(usage.find(build::kWindows ? "XDG" : "Windows"), std::string::npos) << usage;
}

}  // namespace
}  // namespace velotrand::app
