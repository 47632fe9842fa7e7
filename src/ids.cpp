#include "ids.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "clock.h"
#include "fatal.h"

namespace app_lib {
namespace {

// Layout: 48-bit unix ms | ver 7 | 12-bit counter (rand_a) | var 10 | 62 random bits.
// The 12-bit counter plus the top 30 random bits of rand_b make a 42-bit sequence that
// is seeded at random each new millisecond and incremented within one.
struct Generator {
  std::mutex mu;
  int64_t last_ms = -1;
  uint64_t seq = 0;  // 42 bits: 12 in rand_a, 30 at the top of rand_b
};

Generator& generator() {
  static Generator g;
  return g;
}

void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) != 1) fatal("random source failed");
}

}  // namespace

std::string new_id() {
  constexpr uint64_t kSeqBits = 42;
  constexpr uint64_t kSeqMask = (uint64_t{1} << kSeqBits) - 1;
  std::array<unsigned char, 16> b{};
  random_bytes(b.data(), static_cast<int>(b.size()));

  int64_t ms = now_ms();
  uint64_t seq = 0;
  {
    Generator& g = generator();
    std::lock_guard lock(g.mu);
    if (ms <= g.last_ms) {
      ms = g.last_ms;
      g.seq = (g.seq + 1) & kSeqMask;
      // On counter overflow borrow the next millisecond, so order still holds.
      if (g.seq == 0) g.last_ms = ++ms;
    } else {
      g.last_ms = ms;
      // Seed with the top bit clear so a millisecond has room for 2^41 increments.
      uint64_t r = 0;
      for (int i = 0; i < 6; ++i) r = (r << 8) | b[10 + i];
      g.seq = r & (kSeqMask >> 1);
    }
    seq = g.seq;
  }

  const auto ums = static_cast<uint64_t>(ms);
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ums >> (40 - 8 * i));
  const uint64_t rand_a = seq >> 30;             // 12 bits
  const uint64_t rand_b_top = seq & 0x3FFFFFFF;  // 30 bits
  b[6] = static_cast<unsigned char>(0x70 | ((rand_a >> 8) & 0x0F));
  b[7] = static_cast<unsigned char>(rand_a & 0xFF);
  b[8] = static_cast<unsigned char>(0x80 | ((rand_b_top >> 24) & 0x3F));
  b[9] = static_cast<unsigned char>((rand_b_top >> 16) & 0xFF);
  b[10] = static_cast<unsigned char>((rand_b_top >> 8) & 0xFF);
  b[11] = static_cast<unsigned char>(rand_b_top & 0xFF);
  // b[12..15] stay random.

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace app_lib
