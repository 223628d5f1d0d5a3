// Opening a name beneath a directory held open, following no symbolic
// link on the way and never leaving it: what a batch reads from a tree
// and writes into its output directory is reached this way, so that a
// link planted there, or a directory swapped for one while the batch
// runs, cannot lead an open outside. The kernel does it in one call
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, Linux 5.6);
// where it cannot (an older kernel, a seccomp filter, qemu-user), each
// component is opened in turn with O_NOFOLLOW.
#ifndef VUDIR_HOST_INPUTS_BENEATH_H
#define VUDIR_HOST_INPUTS_BENEATH_H

#include <sys/types.h>

#include <string_view>

namespace vwinputs {

// Whether `relative` names something beneath a directory by plain
// components: not empty, not absolute, no empty, "." or ".." component,
// no NUL byte.
bool IsPlainRelative(std::string_view relative);

// Opens `relative` beneath `dirfd` with `flags` (O_CLOEXEC added) and,
// with O_CREAT, `mode`. -1 with errno on failure: ELOOP when a component
// (the last one too) is a symbolic link, EXDEV for a name that is not
// plain, ENOTDIR when a component before the last is not a directory.
int OpenBeneath(int dirfd, std::string_view relative, int flags, mode_t mode = 0);

// For tests: false makes OpenBeneath open component by component even
// where the kernel's one call works, so that both ways are tried on one
// machine.
void UseOpenat2ForTesting(bool use);

}  // namespace vwinputs

#endif
