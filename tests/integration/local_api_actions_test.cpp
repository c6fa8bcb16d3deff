// The page's actions on this PC: settings, test typing, start with the
// system, closing the window, clearing the history, opening links.

#include <condition_variable>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "base/file_io.h"
#include "build_settings.h"
#include "support/eventually.h"
#include "support/local_api.h"

namespace velotrand::testing {
namespace {

using namespace std::chrono_literals;
using base::json::Value;

constexpr char kUnreadable[] = "La ventana mandó datos que no se entienden. Recárguela con F5.";
// The title matters: it appears in the sentence for a held test and doesn't match the filter Excel
// used below.
const window::Foreground kNotepad{0x200, 4242, 0, "Sin título: Bloc de notas"};

class Actions : public LocalApi {
 protected:
  void SetUp() override {
    LocalApi::SetUp();
    desktop.Focus(kNotepad);
    // Stands in for the real countdown: it notes the length asked for and returns without waiting,
    // unless the test holds it. Its result is true when the page has gone, which must keep the
    // server from typing.
    server.Countdown = [this](const base::Context& request, std::chrono::seconds length) {
      // Registered before mu is taken, because wake() locks mu as well; a callback run during
      // registration would otherwise block on its own thread. Being declared before the lock, it
      // is also destroyed after mu is released.
      const auto pageLeft = request.OnDone([this] { wake(); });
      std::unique_lock lock(mu);
      countdowns.push_back(length.count());
      cv.notify_all();
      // A held countdown lasts until the test lets it go or the page leaves.
      cv.wait(lock, [&] { return !holdCountdown || request.Done(); });
      // Counted under mu and then announced, so WaitForAbandoned can see that the countdown itself
      // noticed the page leaving.
      abandoned += request.Done() ? 1 : 0;
      cv.notify_all();
      return request.Done();
    };
  }
  void LetCountdownsGo() {
    {
      // The flag changes under mu, so a countdown checking its condition can't miss the change.
      // The lock is released before the notification, so the woken threads don't run straight into
      // it.
      std::lock_guard lock(mu);
      holdCountdown = false;
    }
    cv.notify_all();
  }
  void wake() {
    // The request becomes done outside mu. Without this lock, the notification could fall between
    // a countdown's check and its sleep and be lost.
    std::lock_guard lock(mu);
    cv.notify_all();
  }
  // Gives up silently after ten seconds; a countdown that never came shows in the checks that
  // follow.
  void WaitForCountdowns(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return countdowns.size() >= n; });
  }
  bool WaitForAbandoned(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return abandoned >= n; });
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::int64_t> countdowns;
  bool holdCountdown = false;
  int abandoned = 0;
};

TEST_F(Actions, EveryBodyThatCannotBeReadGetsTheSameSentence) {
  const char* paths[] = {"/api/pair",     "/api/login", "/api/follow",    "/api/unlink",
                         "/api/settings", "/api/test",  "/api/autostart", "/api/open"};
  // An empty body, text that isn't JSON, a cut-off array, and one that is refused for its size:
  // leading spaces are legal JSON, but 65537 of them and the two braces make 65539 bytes.
  const std::string bodies[] = {"", "no es JSON", "[1,", std::string(65537, ' ') + "{}"};
  for (const char* path : paths) {
    for (const std::string& body : bodies) {
      SCOPED_TRACE(std::string(path) + " with a body of " + std::to_string(body.size()) + " bytes");
      const ApiReply reply = Post(path, body);
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.Error(), kUnreadable);
    }
  }
  // These bodies are valid JSON with a wrong type inside. The capital in Code shows that names are
  // matched whatever their case, and 1.5 shows that a fraction is refused, not rounded.
  const std::pair<const char*, const char*> wrongTypes[] = {
      {"/api/pair", R"({"Code":5})"},
      {"/api/login", R"({"email":true})"},
      {"/api/follow", R"({"ids":"a"})"},
      {"/api/follow", R"({"ids":[1]})"},
      {"/api/unlink", R"({"id":1})"},
      {"/api/settings", R"({"key_delay_ms":"5"})"},
      {"/api/settings", R"({"key_delay_ms":1.5})"},
      {"/api/test", R"({"seconds":"5"})"},
      {"/api/autostart", R"({"enabled":"yes"})"},
      {"/api/open", R"({"what":["logs"]})"},
  };
  for (const auto& [path, body] : wrongTypes) {
    SCOPED_TRACE(std::string(path) + " " + body);
    EXPECT_EQ(Post(path, body).Error(), kUnreadable);
  }
}

TEST_F(Actions, SettingsChangeOnlyWhatWasSentAndAreKeptInRange) {
  struct Case {
    const char* body;
    Value saved;
  };
  // The whole record as saved, the other settings at their defaults.
  const auto saved = [](const char* suffix, int delay, const char* filter, bool paused) {
    // The four arguments are the settings these cases change. Comparing the whole record also
    // catches a change to a setting that wasn't sent.
    return Value{{"suffix", suffix},
                 {"key_delay_ms", delay},
                 {"window_filter", filter},
                 {"paused", paused},
                 {"typing_mode", "auto"},
                 {"value_breaks", "drop"},
                 {"suffix_delay_ms", 0},
                 {"template", "{valor}"},
                 {"group_separator", "drop"},
                 {"group_separator_text", "{GS}"},
                 {"repeat_ms", 0},
                 {"sound", "off"},
                 {"archive_months", 13},
                 {"auto_update", true}};
  };
  // Each case starts from what the one before saved, so their order matters. A delay of 5000 is
  // cut to 1000 and -3 is raised to 0; the filter loses its outer spaces; an unknown name is
  // ignored; null leaves a setting alone. TAB isn't a known suffix, so it becomes enter, although
  // the name of a setting may be in any case.
  const Case cases[] = {
      {R"({"paused":true})", saved("enter", 0, "", true)},
      {R"({"key_delay_ms":5000,"suffix":"tab"})", saved("tab", 1000, "", true)},
      {R"({"KEY_DELAY_MS":-3,"unknown":1,"window_filter":"  Excel  "})", saved("tab", 0, "Excel", true)},
      {R"({"suffix":"TAB","window_filter":null,"paused":null})", saved("enter", 0, "Excel", true)},
      {R"({"suffix":"none","paused":false})", saved("none", 0, "Excel", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/settings", c.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, c.saved) << "the reply is the whole record as saved";
    // The state is asked for separately, so the values must have been stored and not just echoed
    // in the reply.
    EXPECT_EQ(State()["settings"], c.saved);
  }
  // An empty object changes nothing, so the reply still equals the last case.
  EXPECT_EQ(Post("/api/settings", "{}").json, cases[4].saved);
}

TEST_F(Actions, TheTestTypesAfterItsCountdownAndSaysWhatHappened) {
  struct Case {
    const char* body;
    std::int64_t countdown;
    std::string typed;
  };
  // Lengths from 0 to 15 are accepted. Anything outside falls back to 5 and isn't cut to the
  // nearest end: 16 gives 5, not 15. A text that is sent keeps its outer spaces.
  const Case cases[] = {
      {"{}", 5, "PRUEBA-VELOTRAND-ÑÁ⏎"},
      {R"({"seconds":0,"text":" hola "})", 0, " hola ⏎"},
      {R"({"seconds":16})", 5, "PRUEBA-VELOTRAND-ÑÁ⏎"},
      {R"({"seconds":-1})", 5, "PRUEBA-VELOTRAND-ÑÁ⏎"},
      {R"({"seconds":15})", 15, "PRUEBA-VELOTRAND-ÑÁ⏎"},
  };
  std::string typed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiReply reply = Post("/api/test", c.body);
    EXPECT_EQ(countdowns.back(), c.countdown);
    // The desktop keeps everything typed so far, so the expected text has to grow along with it.
    typed += c.typed;
    EXPECT_EQ(desktop.Typed(), typed);
    EXPECT_EQ(reply.json["outcome"], "typed");
    EXPECT_EQ(reply.json["ok"], true);
  }
  EXPECT_EQ(Post("/api/test", R"({"seconds":0})").json["message"],
            "Se escribió «PRUEBA-VELOTRAND-ÑÁ» + Enter en la ventana activa: revise que llegó completo.");
  const auto events = agent->Events();
  // A typing test is marked as such in the event list and carries a fixed session name, which
  // tells it apart from real scans.
  EXPECT_TRUE(events.front().Test);
  EXPECT_EQ(events.front().Session, "Prueba de escritura");

  struct Outcome {
    const char* settings;
    std::string outcome;
    std::string message;
  };
  // Settings stay in force from one case to the next. The last case must therefore lift the pause,
  // or its outcome would be paused and the window filter would never be reached.
  const Outcome outcomes[] = {
      {R"({"suffix":"none"})", "typed",
       "Se escribió «PRUEBA-VELOTRAND-ÑÁ» en la ventana activa: revise que llegó completo."},
      {R"({"suffix":"tab"})", "typed",
       "Se escribió «PRUEBA-VELOTRAND-ÑÁ» + Tab en la ventana activa: revise que llegó completo."},
      {R"({"paused":true})", "paused",
       "No se escribió: la escritura está en pausa. Pulse «Reanudar» arriba, junto al estado."},
      {R"({"paused":false,"window_filter":"Excel"})", "held",
       "No se escribió: la ventana activa era «Sin título: Bloc de notas» y no coincide con «Escribir solo en esta "
       "ventana»."},
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.settings);
    ASSERT_EQ(Post("/api/settings", o.settings).status, 200);
    const ApiReply reply = Post("/api/test", R"({"seconds":0})");
    // A test that typed nothing is still an answered request: the status is 200, and the outcome
    // and the ok flag tell what happened.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, Value({{"outcome", o.outcome}, {"ok", o.outcome == "typed"}, {"message", o.message}}));
  }
}

TEST_F(Actions, OneTestAtATimeAndALeavingPageTypesNothing) {
  holdCountdown = true;
  // Posted from another thread, because the request doesn't return until its countdown is let go.
  std::thread first([this] { EXPECT_EQ(Post("/api/test", "{}").json["outcome"], "typed"); });
  // The first test must be inside its countdown before the second is sent; otherwise the second
  // could be the one accepted.
  WaitForCountdowns(1);
  const ApiReply second = Post("/api/test", R"({"seconds":0})");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.json, Value({{"error", "Ya hay una prueba en curso: espere a que termine."}}));
  // The countdown has to be released before the join, or both threads would wait for each other.
  LetCountdownsGo();
  first.join();
  EXPECT_EQ(Post("/api/test", R"({"seconds":0})").status, 200) << "a finished test frees the way";

  // The page goes away during the countdown.
  const std::string typedBefore = desktop.Typed();
  holdCountdown = true;
  {
    // A bare socket lets the test leave without reading a reply: the end of this block closes the
    // connection while the countdown is held. Content-Length is 2 for the two braces of the body.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), http->Port()});
    const std::string body = "{}";
    boost::asio::write(
        socket, boost::asio::buffer("POST /api/test HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http->Port()) +
                                    "\r\nX-Agent-Token: " + token + "\r\nContent-Length: 2\r\n\r\n" + body));
    WaitForCountdowns(countdowns.size() + 1);
  }
  ASSERT_TRUE(WaitForAbandoned(1)) << "the countdown noticed the page leaving";
  // Without this the next accepted test would be held in its own countdown and its reply would not
  // come.
  LetCountdownsGo();
  ApiReply next;
  Eventually([&] {  // until the abandoned handler has returned
    // Attempts answered with 409 type nothing, so however many are needed, the text appears once
    // in the check below.
    next = Post("/api/test", R"({"seconds":0,"text":"siguiente"})");
    return next.status != 409;
  });
  EXPECT_EQ(next.status, 200) << "the flag was freed";
  EXPECT_EQ(desktop.Typed(), typedBefore + "siguiente⏎") << "the abandoned test typed nothing";
}

TEST_F(Actions, StartWithTheSystemNeedsTheProgramPathAndReadsTheStateBack) {
  // No program path is set yet, so switching it on must be refused; the sentence depends on the
  // platform of the build.
  ApiReply reply = Post("/api/autostart", R"({"enabled":true})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.Error(), build::kWindows ? "Arrancar con Windows solo está disponible en Windows."
                                           : "Iniciar con la sesión no está disponible: no se conoce la ruta de este "
                                             "programa.");

  server.Exe = base::PathToUtf8(dir / "Velotrand.exe");
  // The second false switches off what is already off, which must succeed like the first.
  for (const bool on : {true, false, false}) {
    SCOPED_TRACE(on);
    reply = Post("/api/autostart", on ? R"({"enabled":true})" : R"({"enabled":false})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json, Value({{"enabled", on}}));
    // The state must agree with the reply after each change, and a known program path makes it
    // report the feature as supported.
    EXPECT_EQ(State()["autostart"], Value({{"enabled", on}, {"supported", true}}));
  }
}

TEST_F(Actions, OnlyTheFiveTargetsAreOpened) {
  std::vector<std::string> opened;
  EXPECT_EQ(Post("/api/open", R"({"what":"logs"})").Error(), "No se puede abrir eso.") << "no opener yet";
  server.Open = [&](const std::string& target) -> std::expected<void, base::Error> {
    // The target is noted before the failure is returned, so privacy appears in the list although
    // opening it fails.
    opened.push_back(target);
    if (target == "privacy") return std::unexpected(base::Error("no hay navegador"));
    return {};
  };
  // Names must match exactly: a capital letter, a trailing space or an empty name is refused like
  // an unknown one.
  for (const char* refused : {"Logs", "settings", "", "logs "}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(Post("/api/open", base::json::Encode({{"what", refused}})).Error(), "No se puede abrir eso.");
  }
  for (const char* target : {"logs", "panel", "terms", "forgot"}) {
    EXPECT_EQ(Post("/api/open", base::json::Encode({{"what", target}})).body, "{\"ok\":true}\n");
  }
  // The opener's own error isn't shown on the page; the user gets a general sentence pointing to
  // the log.
  EXPECT_EQ(Post("/api/open", R"({"what":"privacy"})").Error(),
            "No se pudo abrir. El detalle quedó en agent.log (Acerca de › Abrir carpeta, al pie de la ventana).");
  // The list holds the five accepted names in order, which proves that the refused ones didn't
  // reach the opener.
  EXPECT_EQ(opened, (std::vector<std::string>{"logs", "panel", "terms", "forgot", "privacy"}));
}

TEST_F(Actions, CloseSaysWhetherAWindowWasOpenAndClearingEmptiesTheHistory) {
  // With no close handler set, the answer is that nothing was closed, not an error. After that,
  // the handler's result is passed on and the body plays no part.
  EXPECT_EQ(Post("/api/close", "").json, Value({{"closed", false}}));
  server.OnClose = [] { return true; };
  EXPECT_EQ(Post("/api/close", "ignored").json, Value({{"closed", true}}));

  // The history needs a file before the test types, so that clearing can be checked in both
  // places: the list in the state and the file on disk.
  ASSERT_TRUE(agent->UseHistory(dir / "history.jsonl"));
  Post("/api/test", R"({"seconds":0})");
  EXPECT_FALSE(State()["live"]["events"].is_null());
  EXPECT_EQ(Post("/api/history/clear").json, Value({{"ok", true}}));
  // An empty list is given as null, not as an empty array.
  EXPECT_TRUE(State()["live"]["events"].is_null());
  EXPECT_FALSE(std::filesystem::exists(dir / "history.jsonl"));
}

}  // namespace
}  // namespace velotrand::testing
