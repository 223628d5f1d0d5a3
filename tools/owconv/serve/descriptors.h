// The descriptors owconv serve may hold: each connection takes its socket,
// the unnamed file its body is written to and, for a package, the file
// that comes back with it.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_DESCRIPTORS_H
#define VUDIR_TOOLS_OWCONV_SERVE_DESCRIPTORS_H

#include <stdint.h>

namespace owserve {

inline constexpr uint64_t kDescriptorsPerConnection = 3;
// Those the server holds besides its connections' and its workers':
// standard streams, the listening socket, the library's own, a worker
// being started.
inline constexpr uint64_t kDescriptorsBesides = 64;

// Raises the soft RLIMIT_NOFILE to `wanted`, or as near as the hard limit
// allows; returns the soft limit then in force.
uint64_t RaiseDescriptorLimit(uint64_t wanted);

}  // namespace owserve

#endif
