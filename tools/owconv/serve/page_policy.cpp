/*
 * Builds the page's policy by hashing each style element of the HTML view.
 */
#include "serve/page_policy.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <stdint.h>

#include <string_view>

#include "host/convert/writers/html_writer.h"
#include "serve/page.h"

namespace owserve {

std::string PagePolicy() {
  std::string hashes;
  for (std::string_view sheet : vwconvert::HtmlStyleElements()) {
    sha256_ctx context;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_init(&context);
    sha256_update(&context, sheet.size(), reinterpret_cast<const uint8_t*>(sheet.data()));
    sha256_digest(&context, sizeof digest, digest);
    // The encoder writes no terminator; the extra zeroed byte ends the string.
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(encoded, sizeof digest, digest);
    // The leading space matters: each hash extends the style-src list that kPagePolicyBefore
    // leaves open.
    hashes += std::string(" 'sha256-") + encoded + "'";
  }
  return std::string(kPagePolicyBefore) + hashes + kPagePolicyAfter;
}

}  // namespace owserve
