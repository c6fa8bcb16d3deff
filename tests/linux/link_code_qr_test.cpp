// The link code's QR image as a phone sees it: zbarimg reads the JSON back,
// and the symbol is libqrencode's for the same text at level M.

#include <qrencode.h>

#include <cstdio>
#include <fstream>

#include "base/base64.h"
#include "qr/qr_code.h"
#include "support/local_api.h"

namespace velotrand::testing {
namespace {

// Returns what the command wrote to standard output. If the pipe cannot be opened the result is
// empty, and the command's exit code is not looked at.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// Needs at + 4 bytes to be present. For example, 00 00 01 40 gives 1 * 256 + 64 = 320.
std::uint32_t bigEndian(const std::vector<std::byte>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | std::to_integer<std::uint32_t>(bytes[i]);
  return value;
}

using LinkCodeImage = LocalApi;

TEST_F(LinkCodeImage, APhoneReadsTheCodeNameAndCloudFromIt) {
  PairThroughApi("Mostrador «Ñandú» & <2>");
  const ApiReply reply = Post("/api/link-code");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Skips the 22 characters of "data:image/png;base64,", which are not part of the Base64 data.
  auto png = base::Base64Decode(reply.json["qr"].get<std::string>().substr(22));
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 24u);
  // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, after the 8-byte signature
  // and the header chunk's length and type. The size check above covers both reads.
  EXPECT_GE(bigEndian(*png, 16), 320u) << "width";
  EXPECT_EQ(bigEndian(*png, 16), bigEndian(*png, 20)) << "square";

  const auto path = dir / "qr.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  const std::string read = run("zbarimg --raw -q -Sbinary '" + path.string() + "' 2>/dev/null");
  const std::string expected = "{\"code\":\"" + reply.json["code"].get<std::string>() +
                               "\",\"pc\":\"Mostrador «Ñandú» \\u0026 \\u003c2\\u003e\",\"url\":\"" + cloud.BaseURL() +
                               "\"}";
  EXPECT_EQ(read, expected);

  using Reference = std::unique_ptr<QRcode, decltype(&QRcode_free)>;
  // Version 0 lets libqrencode choose the smallest version that fits.
  Reference reference(QRcode_encodeString8bit(expected.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  auto ours = qr::EncodeText(expected, qr::ErrorCorrection::M);
  ASSERT_TRUE(reference && ours);
  ASSERT_EQ(ours->version, reference->version) << "the smallest version that holds the text";
  for (int y = 0; y < ours->size; ++y) {
    for (int x = 0; x < ours->size; ++x) {
      // The reference holds one byte per module, row by row, and its lowest bit is the colour, 1
      // for dark; the other bits are masked off.
      ASSERT_EQ(ours->Dark(x, y), (reference->data[y * reference->width + x] & 1) != 0) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace velotrand::testing
