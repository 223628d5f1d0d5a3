/*
 * Passes each lookup on to the converter's codepage table and keeps no list here; ChoiceList words
 * the names for messages.
 */
#include "host/request/encodings.h"

#include "host/request/words.h"

namespace vwrequest {

Encoding EncodingNamed(std::string_view name) {
  return vwconvert::Codepage::Find(name);
}

Encoding DefaultEncoding() {
  return EncodingNamed(kDefaultEncoding);
}

std::vector<std::string_view> EncodingNames() {
  return vwconvert::Codepage::Names();
}

std::string EncodingChoices() {
  return ChoiceList(EncodingNames());
}

}  // namespace vwrequest
