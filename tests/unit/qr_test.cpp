#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qr/qr_code.h"
#include "qr/reed_solomon.h"
#include "qr/render.h"

namespace velotrand::qr {
namespace {

const std::string kLinkContent =
    R"({"code":"ABCD2345","pc":"Caja \u00abNº1\u00bb \u0026 \u003cx\u003e","url":"https://nube.example.com"})";

std::string textOf(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST(QrEncode, PicksTheSmallestVersionThatHoldsTheBytes) {
  struct Case {
    ErrorCorrection level;
    std::size_t length;
    int version;
  } cases[] = {
      {ErrorCorrection::M, 1, 1},    {ErrorCorrection::M, 14, 1},    {ErrorCorrection::M, 15, 2},
      {ErrorCorrection::M, 26, 2},   {ErrorCorrection::M, 27, 3},    {ErrorCorrection::M, 84, 5},
      {ErrorCorrection::M, 85, 6},   {ErrorCorrection::M, 180, 9},   {ErrorCorrection::M, 181, 10},
      {ErrorCorrection::M, 213, 10}, {ErrorCorrection::M, 214, 11},  {ErrorCorrection::M, 2331, 40},
      {ErrorCorrection::L, 17, 1},   {ErrorCorrection::L, 18, 2},    {ErrorCorrection::L, 2953, 40},
      {ErrorCorrection::Q, 11, 1},   {ErrorCorrection::Q, 12, 2},    {ErrorCorrection::H, 7, 1},
      {ErrorCorrection::H, 8, 2},    {ErrorCorrection::H, 1273, 40},
  };
  for (const auto& c : cases) {
    auto code = EncodeText(textOf(c.length), c.level);
    ASSERT_TRUE(code) << c.length;
    EXPECT_EQ(code->version, c.version) << c.length << " bytes, level " << static_cast<int>(c.level);
    EXPECT_EQ(code->size, 17 + 4 * c.version);
    EXPECT_EQ(code->modules.size(), static_cast<std::size_t>(code->size * code->size));
  }
}

TEST(QrEncode, FailsWhenEvenVersion40IsTooSmall) {
  struct Case {
    ErrorCorrection level;
    std::size_t length;
  } cases[] = {
      {ErrorCorrection::L, 2954}, {ErrorCorrection::M, 2332}, {ErrorCorrection::H, 1274}, {ErrorCorrection::M, 10000}};
  for (const auto& c : cases) {
    auto code = EncodeText(textOf(c.length), c.level);
    ASSERT_FALSE(code) << c.length;
    EXPECT_FALSE(code.error().Message().empty());
  }
}

// The 15 format bits read back from both copies: equal, and naming the level and the mask used.
TEST(QrEncode, CarriesTheSameFormatInBothCopiesAndFindersInThreeCorners) {
  auto code = EncodeText(kLinkContent, ErrorCorrection::M);
  ASSERT_TRUE(code);
  int n = code->size;
  std::uint32_t first = 0, second = 0;
  auto bit = [&](std::uint32_t& word, int i, int x, int y) { word |= (code->Dark(x, y) ? 1U : 0U) << i; };
  for (int i = 0; i <= 5; ++i) bit(first, i, 8, i);
  bit(first, 6, 8, 7);
  bit(first, 7, 8, 8);
  bit(first, 8, 7, 8);
  for (int i = 9; i < 15; ++i) bit(first, i, 14 - i, 8);
  for (int i = 0; i < 8; ++i) bit(second, i, n - 1 - i, 8);
  for (int i = 8; i < 15; ++i) bit(second, i, 8, n - 15 + i);
  EXPECT_EQ(first, second);
  std::uint32_t data = (first ^ 0x5412) >> 10;
  EXPECT_EQ(data >> 3, 0U) << "level M";
  EXPECT_EQ(static_cast<int>(data & 7), code->mask);
  for (auto [cx, cy] : {std::pair{3, 3}, std::pair{n - 4, 3}, std::pair{3, n - 4}}) {
    for (int d = -3; d <= 3; ++d) {
      EXPECT_TRUE(code->Dark(cx + d, cy - 3) && code->Dark(cx + d, cy + 3) && code->Dark(cx - 3, cy + d));
    }
    EXPECT_TRUE(code->Dark(cx, cy));
    EXPECT_FALSE(code->Dark(cx - 2, cy));
  }
}

TEST(QrEncode, ReedSolomonMatchesAWorkedExample) {
  const std::vector<std::uint8_t> data = {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
  const std::vector<std::uint8_t> expected = {196, 35, 39, 119, 235, 215, 231, 226, 93, 23};
  EXPECT_EQ(ReedSolomonRemainder(data, 10), expected);
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crcValid = false;
};

std::uint32_t bigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::vector<Chunk> chunksOf(const std::vector<std::byte>& png) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(png.data());
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = bigEndian(p + at);
    if (at + 12 + length > png.size()) break;
    Chunk chunk{std::string(reinterpret_cast<const char*>(p + at + 4), 4),
                std::vector<std::uint8_t>(p + at + 8, p + at + 8 + length)};
    chunk.crcValid = crc32(0L, p + at + 4, length + 4) == bigEndian(p + at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // 8-bit grey, row by row
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Checks the file's structure and returns its pixels (empty on a failed check).
Image readPng(const std::vector<std::byte>& png) {
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
  auto chunks = chunksOf(png);
  std::vector<std::string> types;
  for (const auto& c : chunks) {
    types.push_back(c.type);
    EXPECT_TRUE(c.crcValid) << c.type;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  if (types.size() != 3 || chunks[0].data.size() != 13) return {};
  const std::uint8_t* ihdr = chunks[0].data.data();
  Image image{static_cast<int>(bigEndian(ihdr)), static_cast<int>(bigEndian(ihdr + 4))};
  EXPECT_EQ(std::vector<std::uint8_t>(chunks[0].data.begin() + 8, chunks[0].data.end()),
            (std::vector<std::uint8_t>{8, 0, 0, 0, 0}));
  uLongf rawSize = static_cast<uLongf>(image.height) * (image.width + 1);
  std::vector<std::uint8_t> raw(rawSize + 1);
  uLongf got = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &got, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
  EXPECT_EQ(got, rawSize);
  for (int y = 0; y < image.height && got == rawSize; ++y) {
    const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * (image.width + 1);
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    image.pixels.insert(image.pixels.end(), row + 1, row + 1 + image.width);
  }
  return image;
}

// The square holding every black pixel: left, top, right, bottom (inclusive).
std::array<int, 4> darkBox(const Image& image) {
  std::array<int, 4> box{image.width, image.height, -1, -1};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.At(x, y) != 0) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  }
  return box;
}

TEST(QrPng, DrawsEveryModuleCentredWithAQuietZone) {
  struct Case {
    std::string text;
    int minPixels, side;
  } cases[] = {{kLinkContent, 320, 320},
               {"A", 320, 320},
               {textOf(2331), 320, 320},
               {textOf(2331), 100, 185},
               {textOf(43), 33, 41}};
  for (const auto& c : cases) {
    auto png = QrPng(c.text, ErrorCorrection::M, c.minPixels);
    ASSERT_TRUE(png) << c.text.size();
    Image image = readPng(*png);
    ASSERT_EQ(image.width, c.side);
    ASSERT_EQ(image.height, c.side);
    for (std::uint8_t pixel : image.pixels) ASSERT_TRUE(pixel == 0 || pixel == 255);
    auto code = EncodeText(c.text, ErrorCorrection::M);
    auto box = darkBox(image);
    int scale = (box[2] - box[0] + 1) / code->size;
    ASSERT_GE(scale, 1);
    EXPECT_EQ(box[2] - box[0] + 1, code->size * scale);
    EXPECT_EQ(box[3] - box[1] + 1, code->size * scale);
    EXPECT_GE(std::min(box[0], box[1]), 4 * scale) << "quiet zone";
    EXPECT_LE(std::abs(box[0] - (c.side - 1 - box[2])), 1) << "centred";
    for (int y = 0; y < code->size; ++y) {
      for (int x = 0; x < code->size; ++x) {
        bool dark = image.At(box[0] + x * scale + scale / 2, box[1] + y * scale + scale / 2) == 0;
        ASSERT_EQ(dark, code->Dark(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(QrPng, FailsForTextThatNoVersionHolds) { EXPECT_FALSE(QrPng(textOf(2332), ErrorCorrection::M)); }

}  // namespace
}  // namespace velotrand::qr
