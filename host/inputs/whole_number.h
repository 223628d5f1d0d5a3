// A whole number read from a JSON line that another process wrote (a
// journal, a plan): a float, or a number out of the range of the type it
// is kept in, is no line of ours, and converting it would be undefined.
#ifndef VUDIR_HOST_INPUTS_WHOLE_NUMBER_H
#define VUDIR_HOST_INPUTS_WHOLE_NUMBER_H

#include <stdint.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace vwinputs {

// The whole number at `key` of `j` into `number`, if `T` holds it; false
// otherwise. Throws nlohmann's out_of_range for a missing key.
template <typename T>
bool Whole(const nlohmann::json& j, const char* key, T* number) {
  const nlohmann::json& v = j.at(key);
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    *number = static_cast<T>(u);
    return true;
  }
  if (!v.is_number_integer() || std::is_unsigned_v<T>) return false;  // a negative one
  const int64_t s = v.get<int64_t>();
  if (s < static_cast<int64_t>(std::numeric_limits<T>::min())) return false;
  *number = static_cast<T>(s);
  return true;
}

}  // namespace vwinputs

#endif
