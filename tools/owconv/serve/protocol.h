// What the server and a conversion worker say to each other over their
// SOCK_SEQPACKET socket pair. The server writes the request body to an
// unnamed file and passes its descriptor with the job, so the worker reads
// the document with pread as owconv reads a file, and a body never crosses
// the socket twice. The worker answers with output messages as it decodes
// and one closing message; a worker that dies shows as the end of its
// socket.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_PROTOCOL_H
#define VUDIR_TOOLS_OWCONV_SERVE_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "host/request/result.h"
#include "serve/job.h"

namespace owserve {

// Message kinds, the first byte of every message from a worker.
inline constexpr char kReady = 'R';   // the filter loaded; the worker takes jobs
inline constexpr char kData = 'D';    // output bytes
inline constexpr char kResult = 'E';  // the job's end: a Result
inline constexpr char kBroken = 'F';  // the filter could not load: why

// How a job ended, as the conversion's result says it.
struct Result {
  vwrequest::Ending ending = vwrequest::Ending::kDecodeFailed;
  uint8_t looksLikeDocument = 0;  // a detect job's answer
  uint64_t endedAt = 0;
  char message[256] = {};
  // A package (ODT, DOCX) is no stream: it comes whole as a file
  // attached to the result, this many bytes long.
  uint64_t packageBytes = 0;
};

// The result a worker's closing message carries; false when it is none
// (its size or its ending not a result's).
bool ReadResult(std::string_view payload, Result* result);

// The most output bytes one message carries: a block of the worker's
// output whole, so that a block costs one message and one wake-up of
// the server. Within what a socket's buffer takes by default (the pool
// asks for more).
inline constexpr size_t kDataBytes = size_t{128} << 10;

// Sends the job, its font families and the document's name (left out
// when over kMaxJobNameBytes) with `fd` attached; false if the worker is
// gone.
bool SendJob(int socket, const Job& job, const std::map<uint32_t, std::string>& fonts, int fd,
             std::string_view name = {});
// Receives a job's message and its descriptor (-1 when none came); false
// at the socket's end.
bool ReceiveJob(int socket, std::string* message, int* fd);
// One message of `kind` with `payload`, and `fd` attached unless it is
// -1; false if the peer is gone.
bool SendMessage(int socket, char kind, std::string_view payload, int fd = -1);
// One message into `buffer`, its length (0 at the socket's end, -1 on an
// error) and the descriptor attached to it in `fd` (-1 when none came).
ssize_t Receive(int socket, void* buffer, size_t size, int* fd);

}  // namespace owserve

#endif
