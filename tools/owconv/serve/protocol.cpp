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
  job.fonts = static_cast<uint16_t>(request.fonts.size());
  return job;
}

std::optional<vwrequest::ConversionRequest> FromJob(std::string_view message, Job* job,
                                                    std::string* why) {
  if (message.size() < sizeof *job) {
    *why = "the job is " + std::to_string(message.size()) + " bytes, short of its fixed part";
    return std::nullopt;
  }
  memcpy(job, message.data(), sizeof *job);
  message.remove_prefix(sizeof *job);
  const auto flag = [&](uint8_t value, const char* name) {
    if (value <= 1) return true;
    *why = std::string("the job's ") + name + " is " + std::to_string(value) + ", not 0 or 1";
    return false;
  };
  if (!flag(job->detect, "detect") || !flag(job->layout, "layout") || !flag(job->hasFrom, "from"))
    return std::nullopt;
  if (job->format >= std::size(vwrequest::kFormats)) {
    *why = "the job's format " + std::to_string(job->format) + " is none of the table's";
    return std::nullopt;
  }
  const auto names = vwrequest::EncodingNames();
  if (job->encoding >= names.size()) {
    *why = "the job's encoding " + std::to_string(job->encoding) + " is none of the table's";
    return std::nullopt;
  }
  vwrequest::ConversionRequest request;
  request.format = static_cast<vwrequest::Format>(job->format);
  request.codepage = vwrequest::EncodingNamed(names[job->encoding]);
  request.layout = job->layout != 0;
  if (job->hasFrom) request.from = job->from;
  // Each family goes through the request's own check, as the query's did.
  for (uint16_t i = 0; i < job->fonts; ++i) {
    if (message.size() < 2 || message.size() - 2 < static_cast<uint8_t>(message[1])) {
      *why = "the job's fonts end short of their " + std::to_string(job->fonts);
      return std::nullopt;
    }
    const uint8_t number = static_cast<uint8_t>(message[0]);
    const size_t length = static_cast<uint8_t>(message[1]);
    const vwrequest::Refusal refused =
        vwrequest::SetFont(number, message.substr(2, length), &request.fonts);
    if (!refused.empty()) {
      *why = "the job's font " + std::to_string(number) + ": " + refused;
      return std::nullopt;
    }
    message.remove_prefix(2 + length);
  }
  if (!message.empty()) {
    *why = "the job has " + std::to_string(message.size()) + " bytes past its fonts";
    return std::nullopt;
  }
  return request;
}

bool ReadResult(std::string_view payload, Result* result) {
  if (payload.size() != sizeof *result) return false;
  memcpy(result, payload.data(), sizeof *result);
  result->message[sizeof result->message - 1] = '\0';
  return static_cast<size_t>(result->ending) < std::size(vwrequest::kEndings);
}

bool SendJob(int socket, const Job& job, const std::map<uint32_t, std::string>& fonts, int fd) {
  std::string families;
  for (const auto& [number, family] : fonts) {
    families += static_cast<char>(number);
    families += static_cast<char>(family.size());
    families += family;
  }
  iovec iov[2] = {{const_cast<Job*>(&job), sizeof job}, {families.data(), families.size()}};
  return SendParts(socket, iov, 2, sizeof job + families.size(), fd);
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

bool ReceiveJob(int socket, std::string* message, int* fd) {
  message->resize(kMostJobBytes + 1);
  const ssize_t n = Receive(socket, message->data(), message->size(), fd);
  if (n <= 0) return false;
  message->resize(static_cast<size_t>(n));
  return true;
}

bool SendMessage(int socket, char kind, std::string_view payload, int fd) {
  iovec iov[2] = {{&kind, 1}, {const_cast<char*>(payload.data()), payload.size()}};
  return SendParts(socket, iov, 2, 1 + payload.size(), fd);
}

}  // namespace owserve
