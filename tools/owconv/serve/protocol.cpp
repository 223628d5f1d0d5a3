/*
 * Packs and unpacks the messages between server and worker. SendJob and SendMessage gather their
 * pieces into one message through SendParts, and ReceiveJob takes one in through Receive, with a
 * descriptor riding along as ancillary data. Lengths inside a message tell its parts apart, so
 * both ends must agree on the order of the pieces.
 */
#include "serve/protocol.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <iterator>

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
  // MSG_NOSIGNAL makes a vanished peer a failed send, not a SIGPIPE that would end the process.
  do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

}  // namespace

// The size is checked before the copy and the message is terminated whatever the sender put there.
// When only the ending is out of range, result has already been overwritten.
bool ReadResult(std::string_view payload, Result* result) {
  if (payload.size() != sizeof *result) return false;
  memcpy(result, payload.data(), sizeof *result);
  result->message[sizeof result->message - 1] = '\0';
  return static_cast<size_t>(result->ending) < std::size(vwrequest::kEndings);
}

bool SendJob(int socket, const Job& job, const std::map<uint32_t, std::string>& fonts, int fd,
             std::string_view name) {
  std::string families;
  for (const auto& [number, family] : fonts) {
    // Each font is a number byte, a length byte and the name: font 2 as "Arial" goes as 2, 5, then
    // five letters.
    families += static_cast<char>(number);
    families += static_cast<char>(family.size());
    families += family;
  }
  if (name.size() > kMaxJobNameBytes) name = {};
  Job named = job;
  named.nameBytes = static_cast<uint8_t>(name.size());
  iovec iov[3] = {{&named, sizeof named},
                  {families.data(), families.size()},
                  {const_cast<char*>(name.data()), name.size()}};
  return SendParts(socket, iov, 3, sizeof named + families.size() + name.size(), fd);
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
  // Close-on-exec is set as the descriptor arrives, so no process started meanwhile can inherit
  // it.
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
  // The spare byte lets an overlong message show as longer than kMostJobBytes, not cut to exactly
  // that.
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
