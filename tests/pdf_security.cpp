/*
 * Derives the keys and password entries for encrypted test PDFs from two passwords, a permissions
 * value and a file id. Passwords are first brought to 32 bytes, then MD5 digests cut to 5 bytes
 * serve as RC4 keys. The file key that results is the input from which each object's own key is
 * hashed. The functions share no mutable state.
 */
#include "pdf_security.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace locatrix::testing {
namespace {

// What a password is padded with to 32 bytes.
const std::string PASSWORD_PADDING(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// Appending all the padding before cutting covers every length: an empty password becomes the
// padding itself, and one over 32 bytes loses its tail.
std::string padded(const std::string& password) {
  return (password + PASSWORD_PADDING).substr(0, 32);
}

// `bits` must be 1 to 31, since 0 would shift a 32-bit value by 32, which is undefined; the shifts
// used here run from 4 to 23.
std::uint32_t rotate_left(std::uint32_t value, unsigned bits) {
  return (value << bits) | (value >> (32 - bits));
}

// One 64-byte block folded into the state `h`.
void md5_block(std::array<std::uint32_t, 4>& h, const unsigned char* block) {
  static const unsigned SHIFTS[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) {
    // Assembled low byte first by shifts, so the result doesn't depend on the host's byte order or
    // on the block's alignment.
    m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
           std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (unsigned i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    unsigned g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const auto k =
        static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    const std::uint32_t rotated = rotate_left(a + f + k + m[g], SHIFTS[i / 16][i % 4]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

}  // namespace

std::string md5(const std::string& bytes) {
  std::array<std::uint32_t, 4> h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Zeros stop 8 bytes short of a block's end to leave room for the length: 55 bytes still fit one
  // block, 56 need two.
  std::string message = bytes + '\x80';
  while (message.size() % 64 != 56) message += '\0';
  const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
  for (int i = 0; i < 8; ++i) message += static_cast<char>((bits >> (8 * i)) & 0xff);
  for (std::size_t at = 0; at < message.size(); at += 64) {
    md5_block(h, reinterpret_cast<const unsigned char*>(message.data() + at));
  }
  std::string digest;
  for (const std::uint32_t word : h) {
    for (int i = 0; i < 4; ++i) digest += static_cast<char>((word >> (8 * i)) & 0xff);
  }
  return digest;
}

// `key` must not be empty, as its size is a divisor. XOR undoes itself, so the same call decrypts.
std::string rc4(const std::string& key, const std::string& bytes) {
  std::array<unsigned char, 256> s;
  for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) % 256;
    std::swap(s[i], s[j]);
  }
  std::string out = bytes;
  unsigned i = 0;
  j = 0;
  for (char& byte : out) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    std::swap(s[i], s[j]);
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ s[(s[i] + s[j]) % 256]);
  }
  return out;
}

PdfKeys pdf_keys(const std::string& user_password, const std::string& owner_password,
                 int permissions, const std::string& id) {
  PdfKeys keys;
  const std::string owner_key = md5(padded(owner_password)).substr(0, 5);
  keys.owner_entry = rc4(owner_key, padded(user_password));
  const auto p = static_cast<std::uint32_t>(permissions);
  std::string p_bytes;
  for (int i = 0; i < 4; ++i) p_bytes += static_cast<char>((p >> (8 * i)) & 0xff);
  // Hashes the owner entry, which must therefore be made first.
  keys.file_key = md5(padded(user_password) + keys.owner_entry + p_bytes + id).substr(0, 5);
  keys.user_entry = rc4(keys.file_key, PASSWORD_PADDING);
  return keys;
}

std::string object_key(const std::string& file_key, int number) {
  std::string salted = file_key;
  // Low byte first: object 300 adds 2C 01 00.
  for (int i = 0; i < 3; ++i) salted += static_cast<char>((number >> (8 * i)) & 0xff);
  salted += std::string(2, '\0');
  return md5(salted).substr(0, file_key.size() + 5);
}

}  // namespace locatrix::testing
