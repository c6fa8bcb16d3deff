// The QR encoder against libqrencode (same version, mask and modules) and zbarimg (the picture reads back).

#include <gtest/gtest.h>
#include <qrencode.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qr/qr_code.h"
#include "qr/render.h"
#include "support/temp_dir.h"

namespace velotrand::qr {
namespace {

using Reference = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

// A text of `length` bytes that mixes ASCII and two-byte UTF-8 so the data bits vary.
std::string mixedText(std::size_t length) {
  std::string text;
  const std::string pieces[] = {"Caja ", "ñ", "7", "«", "x", "&", "é", "0", "\\u003c", "Z"};
  for (unsigned seed = 1; text.size() < length; seed = seed * 1103515245U + 12345U) text += pieces[seed / 65536 % 10];
  while (text.size() > length) text.pop_back();
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.back() = 'q';
  return text;
}

// Fixed texts, then one at the capacity of every version at level M.
std::vector<std::string> texts() {
  std::vector<std::string> all = {
      "A",
      "HELLO WORLD",
      "https://nube.example.com",
      R"({"code":"ABCD2345","pc":"Caja «1» \u0026 \u003cx\u003e","url":"https://nube.example.com"})",
      R"({"code":"ZX9Q7K2M","pc":"Mostrador Ñandú – 2º piso","url":"https://api.velotrand.com"})",
      R"({"code":"QQQQ0000","pc":"PC-01","url":"http://127.0.0.1:8080"})",
      "日本語のテキストと emoji 😀 mezclados",
      std::string(300, 'a'),
      std::string(1000, '0'),
  };
  const int capacityM[] = {14,   26,   42,   62,   84,   106,  122,  152,  180,  213,  251,  287,  331,  362,
                           412,  450,  504,  560,  624,  666,  711,  779,  857,  911,  997,  1059, 1125, 1190,
                           1264, 1370, 1452, 1538, 1628, 1722, 1809, 1911, 1989, 2099, 2213, 2331};
  for (int capacity : capacityM) all.push_back(mixedText(static_cast<std::size_t>(capacity)));
  return all;
}

// Short texts of arbitrary bytes (no NUL): small versions, where whole light lines and finder-like runs
// make the penalty rules decide the mask.
std::vector<std::string> arbitraryTexts() {
  std::mt19937 random(11);
  std::vector<std::string> all;
  for (int i = 0; i < 300; ++i) {
    std::string text(1 + random() % 60, ' ');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    all.push_back(text);
  }
  return all;
}

TEST(QrReference, MatchesLibqrencodeModuleForModule) {
  int matched = 0;
  auto all = texts();
  auto arbitrary = arbitraryTexts();
  all.insert(all.end(), arbitrary.begin(), arbitrary.end());
  for (const auto& text : all) {
    Reference ref(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    ASSERT_TRUE(ref) << text.size();
    auto ours = EncodeText(text, ErrorCorrection::M);
    ASSERT_TRUE(ours) << text.size();
    ASSERT_EQ(ours->version, ref->version) << text.size() << " bytes";
    ASSERT_EQ(ours->size, ref->width);
    int differing = 0;
    for (int y = 0; y < ours->size; ++y) {
      for (int x = 0; x < ours->size; ++x) differing += ours->Dark(x, y) != ((ref->data[y * ref->width + x] & 1) != 0);
    }
    EXPECT_EQ(differing, 0) << text.size() << " bytes, version " << ours->version << ", our mask " << ours->mask;
    matched += differing == 0;
  }
  EXPECT_EQ(matched, static_cast<int>(all.size()));
}

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

TEST(QrReference, ZbarimgReadsThePictureBackExactly) {
  testing::TempDir dir;
  auto all = texts();
  int readBack = 0, tried = 0;
  for (std::size_t i = 0; i < all.size(); i += (i < 9 ? 1 : 4)) {
    const std::string& text = all[i];
    auto png = QrPng(text, ErrorCorrection::M);
    ASSERT_TRUE(png);
    auto path = dir / ("qr" + std::to_string(i) + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Without -Sbinary zbarimg guesses a character set for byte-mode data and turns some UTF-8 (such as
    // "«1»") into Shift JIS look-alikes; with it the decoded bytes come out as they are, with no line end.
    std::string read = run("zbarimg --raw -q -Sbinary '" + path.string() + "' 2>/dev/null");
    EXPECT_TRUE(read == text) << text.size() << " bytes, read back: " << read.substr(0, 80);
    readBack += read == text;
    ++tried;
  }
  EXPECT_EQ(readBack, tried);
  EXPECT_GE(tried, 19);
}

}  // namespace
}  // namespace velotrand::qr
