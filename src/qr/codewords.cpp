/*
 * Turns bytes into the codeword sequence a QR symbol stores. The data is packed and padded to the
 * exact capacity and cut into blocks, each block gets its own error-correction codewords, and
 * interleaving spreads the blocks so that damage in one spot is shared among them. The sizes come
 * from LayoutOf, so the data must have been checked against ByteCapacity for the same version and
 * level.
 */
#include "qr/codewords.h"

#include <algorithm>

#include "qr/reed_solomon.h"
#include "qr/symbol_layout.h"

namespace velotrand::qr {
namespace {

constexpr int kModeBits = 4;
constexpr std::uint32_t kByteMode = 0b0100;

class BitWriter {
 public:
  // Writes the lowest `bits` bits of the value, highest first. Each new byte starts as zero, so
  // only the ones need setting.
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1U) bytes_.back() |= static_cast<std::uint8_t>(0x80U >> (used_ % 8));
      ++used_;
    }
  }
  int Used() const { return used_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;
};

// Mode, count and data, closed by the terminator and filled with the two pad codewords in turn.
std::vector<std::uint8_t> dataCodewords(std::span<const std::uint8_t> data, int version, int capacityBytes) {
  BitWriter bits;
  bits.Put(kByteMode, kModeBits);
  bits.Put(static_cast<std::uint32_t>(data.size()), ByteCountBits(version));
  for (std::uint8_t byte : data) bits.Put(byte, 8);
  // The terminator is four zero bits, or fewer when less room is left.
  bits.Put(0, std::min(4, capacityBytes * 8 - bits.Used()));
  std::vector<std::uint8_t> out = bits.Take();
  // The xor switches the pad between 0xEC and 0x11.
  for (std::uint8_t pad = 0xEC; static_cast<int>(out.size()) < capacityBytes; pad ^= 0xEC ^ 0x11) out.push_back(pad);
  return out;
}

std::vector<std::vector<std::uint8_t>> splitBlocks(const std::vector<std::uint8_t>& data, const BlockLayout& layout) {
  // 62 codewords in 4 blocks give 15 each and 2 left over, so the lengths are 15, 15, 16, 16.
  int shortLength = layout.dataCodewords / layout.blocks;
  int longBlocks = layout.dataCodewords % layout.blocks;  // the last blocks carry one codeword more
  std::vector<std::vector<std::uint8_t>> blocks;
  auto at = data.begin();
  for (int i = 0; i < layout.blocks; ++i) {
    int length = shortLength + (i >= layout.blocks - longBlocks ? 1 : 0);
    blocks.emplace_back(at, at + length);
    at += length;
  }
  return blocks;
}

void interleave(const std::vector<std::vector<std::uint8_t>>& blocks, std::vector<std::uint8_t>& out) {
  std::size_t longest = 0;
  for (const auto& block : blocks) longest = std::max(longest, block.size());
  for (std::size_t i = 0; i < longest; ++i) {
    for (const auto& block : blocks) {
      // Shorter blocks have run out in the last round and are passed over.
      if (i < block.size()) out.push_back(block[i]);
    }
  }
}

}  // namespace

int ByteCapacity(int version, ErrorCorrection level) {
  // With 19 data codewords and an 8-bit count, 152 - 4 - 8 = 140 bits remain, which hold 17 bytes.
  int bits = LayoutOf(version, level).dataCodewords * 8 - kModeBits - ByteCountBits(version);
  return bits / 8;
}

std::vector<std::uint8_t> BuildCodewords(std::span<const std::uint8_t> data, int version, ErrorCorrection level) {
  BlockLayout layout = LayoutOf(version, level);
  auto blocks = splitBlocks(dataCodewords(data, version, layout.dataCodewords), layout);
  std::vector<std::vector<std::uint8_t>> ec;
  for (const auto& block : blocks) ec.push_back(ReedSolomonRemainder(block, layout.ecPerBlock));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(layout.totalCodewords));
  interleave(blocks, out);
  interleave(ec, out);
  return out;
}

}  // namespace velotrand::qr
