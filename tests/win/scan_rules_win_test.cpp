// The scan rules on Windows, through the agent and the real SendInput typer: the group
// separator as Ctrl+] to a program that reads keys, as text into an EDIT control, and a
// code and quantity template filling two fields of a form.

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "support/temp_dir.h"
#include "win/foreign_windows_win.h"
#include "win/key_reader_win.h"
#include "win/test_frame_win.h"
#include "win/two_field_form_win.h"

namespace velotrand::agent {
namespace {

constexpr char kGS1[] =
    "0107501031311309\x1d"
    "10LOTE7\x1d"
    "21S";

class ScanRulesWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    agent = Agent::New(store, typer::NewSystemTyper(), testing::ForeignForeground);
  }
  void rules(const char* separator, const char* tmpl, const char* suffix = config::kSuffixEnter,
             const char* mode = config::kTypingAuto) {
    ASSERT_FALSE(store
                     ->UpdateSettings([&](config::Settings& s) {
                       s.TypingMode = mode;
                       s.GroupSeparator = separator;
                       s.Template = tmpl;
                       s.Suffix = suffix;
                     })
                     .Error);
  }
  Event scan(std::string value, std::int64_t quantity = 1) {
    cloud::Scan scan;
    scan.Value = std::move(value);
    scan.Quantity = quantity;
    return agent->Handle(scan);
  }

  testing::TempDir dir;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
};

// The reader sees keys only, as a remote-desktop client forwards them: the value goes as keys.
TEST_F(ScanRulesWindows, AKeyReaderGetsCtrlCloseBracketForEachSeparator) {
  rules(config::kSeparatorKeys, "{valor}", config::kSuffixEnter, config::kTypingKeys);
  auto& reader = testing::KeyReader::OfClass(L"VelotrandKeyReader");
  reader.Show("Farmacia - Recepción");
  const Event event = scan(kGS1);
  EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
  const std::wstring want =
      L"0107501031311309\x1d"
      L"10LOTE7\x1d"
      L"21S\r";
  EXPECT_EQ(reader.TextWhenItIs(want), want);
  std::size_t brackets = 0;
  for (const auto& press : reader.Presses()) brackets += press.virtualKey == VK_OEM_6;
  EXPECT_EQ(brackets, 2u);
  EXPECT_FALSE(::GetAsyncKeyState(VK_CONTROL) & 0x8000) << "Ctrl is let go";
}

TEST_F(ScanRulesWindows, AnEditGetsTheSeparatorText) {
  rules(config::kSeparatorText, "{valor}");
  auto& frame = testing::TestFrame::Main();
  frame.Show("Farmacia - Recepción");
  EXPECT_EQ(scan(kGS1).Outcome, kTyped);
  const std::wstring want = L"0107501031311309{GS}10LOTE7{GS}21S\r\n";
  EXPECT_EQ(frame.TextWhenItIs(want), want);
}

TEST_F(ScanRulesWindows, ATabInTheTemplateMovesToTheQuantityField) {
  rules(config::kSeparatorDrop, "{valor}{tab}{cantidad}", config::kSuffixNone);
  auto& form = testing::TwoFieldForm::Instance();
  form.Show("Conteo de existencias");
  EXPECT_EQ(scan("7501031311309", 12).Outcome, kTyped);
  const std::pair<std::wstring, std::wstring> want{L"7501031311309", L"12"};
  EXPECT_EQ(form.FieldsWhenTheyAre(want), want);
}

}  // namespace
}  // namespace velotrand::agent
