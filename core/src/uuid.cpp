#include "vantrel/core/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace vantrel {

namespace {

// Fills `bytes` from the kernel's generator. It blocks only until the
// generator is first seeded, early in boot; a read can still come back short
// or be interrupted by a signal, so it is repeated until the bytes are there.
void fill_random(unsigned char* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // Only a kernel without getrandom (before 3.17), or a sandbox that
      // forbids it, fails otherwise; an id made of predictable bytes would
      // be worse than the command failing with the reason.
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
  }
}

}  // namespace

std::string new_uuid_v4() {
  unsigned char raw[16];
  fill_random(raw, sizeof raw);
  raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < sizeof raw; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[raw[i] >> 4];
    text += hex[raw[i] & 0x0F];
  }
  return text;
}

}  // namespace vantrel
