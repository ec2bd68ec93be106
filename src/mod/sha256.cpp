/*
 * Computes SHA-256 digests, either in one call or in pieces. The running state lives in the
 * caller's SHA256: sha256_start must set it first, then sha256_add may be called with pieces of
 * different sizes, and sha256_finish pads the data and gives the text. Whole 64-byte blocks go
 * through compress_block, and what is left over waits in hash.block for the next call. Finishing
 * changes the state, so sha256_start is needed before the same SHA256 takes another message.
 */
#include "sha256.h"

#include <algorithm>
#include <cstring>

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// bits must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotate_right(uint32_t value, int bits) {
  return value >> bits | value << (32 - bits);
}

// Built byte by byte, so the result depends on neither the machine's byte order nor the alignment
// of bytes.
uint32_t read_be32(const unsigned char *bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
         uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// Mixes exactly 64 bytes of block into state. Sums wrap modulo 2^32, as the algorithm requires.
void compress_block(uint32_t state[8], const unsigned char *block) {
  uint32_t schedule[64];
  for (int i = 0; i < 16; i++) schedule[i] = read_be32(block + 4 * i);
  for (int i = 16; i < 64; i++) {
    const uint32_t s0 = rotate_right(schedule[i - 15], 7) ^
                        rotate_right(schedule[i - 15], 18) ^
                        schedule[i - 15] >> 3;
    const uint32_t s1 = rotate_right(schedule[i - 2], 17) ^
                        rotate_right(schedule[i - 2], 19) ^
                        schedule[i - 2] >> 10;
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4],
           f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    const uint32_t sum1 =
        rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + sum1 + choice + ROUND_CONSTANTS[i] + schedule[i];
    const uint32_t sum0 =
        rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The old state is added to the rounds' result, so each block's outcome depends on all blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void sha256_start(SHA256 &hash) {
  // The first 32 bits of the fractional parts of the square roots of the
  // first 8 primes.
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                      0xa54ff53a, 0x510e527f, 0x9b05688c,
                                      0x1f83d9ab, 0x5be0cd19};
  std::memcpy(hash.state, initial, sizeof initial);
  hash.length = 0;
  hash.block_used = 0;
}

// Between calls block_used stays below 64. With 10 bytes waiting and 100 added, 54 fill the block,
// which is compressed, and the other 46 are kept.
void sha256_add(SHA256 &hash, const void *bytes, size_t count) {
  const unsigned char *next = static_cast<const unsigned char *>(bytes);
  hash.length += count;
  while (count > 0) {
    // Full blocks are read straight from the input, but only when no earlier bytes are waiting, as
    // those must be hashed first.
    if (hash.block_used == 0 && count >= sizeof hash.block) {
      compress_block(hash.state, next);
      next += sizeof hash.block;
      count -= sizeof hash.block;
      continue;
    }
    const size_t taken = std::min(count, sizeof hash.block - hash.block_used);
    std::memcpy(hash.block + hash.block_used, next, taken);
    hash.block_used += taken;
    next += taken;
    count -= taken;
    if (hash.block_used == sizeof hash.block) {
      compress_block(hash.state, hash.block);
      hash.block_used = 0;
    }
  }
}

std::string sha256_finish(SHA256 &hash) {
  // Taken before padding, because sha256_add counts the padding in hash.length too.
  const uint64_t bit_length = hash.length * 8;
  // A 1 bit, zeros up to 56 bytes into a block, then the length in bits.
  const unsigned char one_bit = 0x80, zero = 0;
  sha256_add(hash, &one_bit, 1);
  while (hash.block_used != 56) sha256_add(hash, &zero, 1);
  unsigned char length_bytes[8];
  for (int i = 0; i < 8; i++)
    length_bytes[i] = static_cast<unsigned char>(bit_length >> (56 - 8 * i));
  // These 8 bytes fill the block from 56 to 64, so this call compresses the last block.
  sha256_add(hash, length_bytes, sizeof length_bytes);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Highest four bits first, with leading zeros kept: 8 words of 8 digits.
  for (uint32_t word : hash.state)
    for (int shift = 28; shift >= 0; shift -= 4)
      text += digits[word >> shift & 0xF];
  return text;
}

std::string sha256_of(const void *bytes, size_t count) {
  SHA256 hash;
  sha256_start(hash);
  sha256_add(hash, bytes, count);
  return sha256_finish(hash);
}
