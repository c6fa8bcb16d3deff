#include "qr/png.h"

#include <zlib.h>

#include <array>
#include <string_view>

namespace velotrand::qr {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kGreyscale = 0;
constexpr std::uint8_t kNoFilter = 0;

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length, type, data and the CRC-32 of type and data.
void putChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> header(int width, int height) {
  std::vector<std::uint8_t> ihdr;
  putBigEndian(ihdr, static_cast<std::uint32_t>(width));
  putBigEndian(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, kGreyscale, 0, 0, 0});  // depth, colour type, deflate, adaptive filters, no interlace
  return ihdr;
}

// Every row behind its filter-type byte, deflated into one zlib stream.
std::expected<std::vector<std::uint8_t>, base::Error> compressRows(int width, int height,
                                                                   std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (width + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(kNoFilter);
    auto row = pixels.subspan(static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return std::unexpected(base::Error("no se pudo comprimir la imagen PNG"));
  }
  packed.resize(size);
  return packed;
}

}  // namespace

std::expected<std::vector<std::byte>, base::Error> WritePng(int width, int height,
                                                            std::span<const std::uint8_t> pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
    return std::unexpected(base::Error("tamaño de imagen PNG no válido"));
  }
  auto idat = compressRows(width, height, pixels);
  if (!idat) return std::unexpected(idat.error());
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  putChunk(out, "IHDR", header(width, height));
  putChunk(out, "IDAT", *idat);
  putChunk(out, "IEND", {});
  auto bytes = std::as_bytes(std::span(out));
  return std::vector<std::byte>(bytes.begin(), bytes.end());
}

}  // namespace velotrand::qr
