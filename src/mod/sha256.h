// SHA-256 (FIPS 180-4), small and our own: mod packs name banks and sounds
// by it, and it must give the same digest on every system without a
// library that the Windows build would have to carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SHA256 {
  uint32_t state[8];
  uint64_t length = 0;  // bytes hashed so far
  unsigned char block[64];
  size_t block_used = 0;
};

void sha256_start(SHA256 &hash);
void sha256_add(SHA256 &hash, const void *bytes, size_t count);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_finish(SHA256 &hash);

// The digest of bytes, as sha256_finish gives it.
std::string sha256_of(const void *bytes, size_t count);
