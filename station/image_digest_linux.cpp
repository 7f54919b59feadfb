/*
 * Hashes the bytes in one OpenSSL EVP call and prints each digest byte as two lower-case hex
 * digits, so 32 bytes give 64 digits.
 */
#include <openssl/evp.h>

#include <cstdio>

#include "station/image_digest.h"

namespace vobisk {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace vobisk
