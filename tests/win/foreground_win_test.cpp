/*
 * Checks what Current() reports about the window in front, using the test program's own windows as
 * known subjects. Each test first shows a TestFrame, because Current() reads the live foreground
 * window, and then compares the result. The main frame reports owner process 0, the dialog this
 * process's id.
 */
#include <gtest/gtest.h>

#include "base/utf.h"
#include "window/foreground.h"
#include "win/test_frame_win.h"

namespace velotrand::window {
namespace {

std::uintptr_t handleOf(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

TEST(WindowProbe, ReportsTheForegroundWindow) {
  auto& frame = testing::TestFrame::Main();
  frame.Show("Caja 1 · Ventas");
  const Foreground fg = Current();
  EXPECT_EQ(fg, (Foreground{handleOf(frame.frame()), CurrentProcessID(), 0, "Caja 1 · Ventas", "VelotrandTestFrame",
                            false, "velotrand_tests.exe"}));
  EXPECT_TRUE(Own(fg));
}

TEST(WindowProbe, ADialogBelongsToItsOwner) {
  auto& dialog = testing::TestFrame::Dialog();
  dialog.Show("Guardar como");
  const Foreground fg = Current();
  EXPECT_EQ(fg, (Foreground{handleOf(dialog.frame()), CurrentProcessID(), CurrentProcessID(), "Guardar como",
                            "VelotrandTestFrame", false, "velotrand_tests.exe"}));
  EXPECT_TRUE(Own(Foreground{fg.Handle, 0, fg.OwnerPID, fg.Title})) << "the owner alone makes it the agent's";
}

TEST(WindowProbe, CutsLongTitlesAt511Units) {
  struct Case {
    std::wstring title;
    // The part that is kept. In the last case 2 + 509 units fill the limit exactly, so the emoji,
    // a surrogate pair, is dropped whole.
    std::u16string cut;
  } cases[] = {
      {std::wstring(511, L'é'), std::u16string(511, u'é')},
      {std::wstring(600, L'é'), std::u16string(511, u'é')},
      {std::wstring(L"ab") + std::wstring(509, L'x') + L"😀", u"ab" + std::u16string(509, u'x')},
  };
  auto& frame = testing::TestFrame::Main();
  frame.Show("");
  for (const auto& c : cases) {
    frame.SetTitle(c.title);
    // The limit counts UTF-16 units, while é takes two bytes in UTF-8, so the title is converted
    // back before it is measured.
    const std::u16string title = base::Utf8ToUtf16(Current().Title);
    EXPECT_EQ(title.size(), 511u);
    EXPECT_EQ(title.substr(0, c.cut.size()), c.cut);
  }
}

}  // namespace
}  // namespace velotrand::window
