// The standard security handler of PDF at revision 2 (40-bit RC4), as the
// test PDFs are encrypted with it: MD5, RC4, the /O and /U entries, the
// file key, and the key of each object's strings and streams.
#pragma once

#include <string>

namespace locatrix::testing {

// The 16-byte MD5 digest of `bytes`.
std::string md5(const std::string& bytes);

// `bytes` encrypted (or decrypted) with RC4 under `key`.
std::string rc4(const std::string& key, const std::string& bytes);

// What the /Encrypt dictionary and the objects' encryption need.
struct PdfKeys {
  std::string owner_entry;  // /O, 32 bytes
  std::string user_entry;   // /U, 32 bytes
  std::string file_key;     // 5 bytes
};

// The keys of a file whose first /ID string is `id`, for the permissions
// `permissions` (/P) and the two passwords (either may be empty).
PdfKeys pdf_keys(const std::string& user_password, const std::string& owner_password,
                 int permissions, const std::string& id);

// The RC4 key of the strings and the stream of object `number`, generation 0.
std::string object_key(const std::string& file_key, int number);

}  // namespace locatrix::testing
