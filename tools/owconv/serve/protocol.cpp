#include "serve/protocol.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

namespace owserve {

namespace {

// One message of the `parts` with `fd` attached, when it is one.
bool SendParts(int socket, iovec* parts, size_t count, size_t size, int fd) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = count;
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

}  // namespace

Job ToJob(const vwrequest::ConversionRequest& request) {
  Job job;
  job.format = static_cast<uint8_t>(request.format);
  // A request without an encoding makes a job the worker refuses.
  const auto names = vwrequest::EncodingNames();
  const auto encoding = request.codepage
                            ? std::find(names.begin(), names.end(), request.codepage->Name())
                            : names.end();
  job.encoding =
      encoding == names.end() ? UINT8_MAX : static_cast<uint8_t>(encoding - names.begin());
  job.layout = request.layout;
  job.hasFrom = request.from.has_value();
  if (request.from) job.from = *request.from;
  return job;
}

std::optional<vwrequest::ConversionRequest> FromJob(const Job& job, std::string* why) {
  const auto flag = [&](uint8_t value, const char* name) {
    if (value <= 1) return true;
    *why = std::string("the job's ") + name + " is " + std::to_string(value) + ", not 0 or 1";
    return false;
  };
  if (!flag(job.detect, "detect") || !flag(job.layout, "layout") || !flag(job.hasFrom, "from"))
    return std::nullopt;
  if (job.format >= std::size(vwrequest::kFormats)) {
    *why = "the job's format " + std::to_string(job.format) + " is none of the table's";
    return std::nullopt;
  }
  const auto names = vwrequest::EncodingNames();
  if (job.encoding >= names.size()) {
    *why = "the job's encoding " + std::to_string(job.encoding) + " is none of the table's";
    return std::nullopt;
  }
  vwrequest::ConversionRequest request;
  request.format = static_cast<vwrequest::Format>(job.format);
  request.codepage = vwrequest::EncodingNamed(names[job.encoding]);
  request.layout = job.layout != 0;
  if (job.hasFrom) request.from = job.from;
  return request;
}

bool ReadResult(std::string_view payload, Result* result) {
  if (payload.size() != sizeof *result) return false;
  memcpy(result, payload.data(), sizeof *result);
  result->message[sizeof result->message - 1] = '\0';
  return static_cast<size_t>(result->ending) < std::size(vwrequest::kEndings);
}

bool SendJob(int socket, const Job& job, int fd) {
  iovec iov{const_cast<Job*>(&job), sizeof job};
  return SendParts(socket, &iov, 1, sizeof job, fd);
}

ssize_t Receive(int socket, void* buffer, size_t size, int* fd) {
  iovec iov{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  *fd = -1;
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      memcpy(fd, CMSG_DATA(c), sizeof *fd);
  }
  return n;
}

bool ReceiveJob(int socket, Job* job, int* fd) {
  return Receive(socket, job, sizeof *job, fd) == static_cast<ssize_t>(sizeof *job);
}

bool SendMessage(int socket, char kind, std::string_view payload, int fd) {
  iovec iov[2] = {{&kind, 1}, {const_cast<char*>(payload.data()), payload.size()}};
  return SendParts(socket, iov, 2, 1 + payload.size(), fd);
}

}  // namespace owserve
