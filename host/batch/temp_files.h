// The temporary files outputs are written to before they are renamed into
// place. Each is named .owconv-PID-XXXXXX beside its output, so that
// nothing but a whole output ever shows under the output's own name. A
// signal that ends owconv removes every one in progress first; one that
// cannot be caught (kill -9) leaves them for the next run to remove.
#ifndef VUDIR_HOST_BATCH_TEMP_FILES_H
#define VUDIR_HOST_BATCH_TEMP_FILES_H

#include <sys/types.h>

#include <string>

namespace vwbatch {

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files in
// progress, then end the process as the signal would have (status
// 128 + its number in a shell). A signal ignored at start, as under nohup
// or for a background job, stays ignored.
void RemoveTempFilesOnSignal();

// Removes from the directory open as `dirfd` the temporary files of
// owconv processes that are gone; those of running ones and every other
// file stay. With `anyProcess`, for when the caller knows that nothing
// writes there any more, every one goes: a process number tells nothing
// of a file that another machine's process made.
void RemoveStaleTempFiles(int dirfd, bool anyProcess = false);

class TempFile {
 public:
  // Creates the file in the directory open as `dirfd`, which stays open
  // while the file lives, with `mode` under the umask; Fd() is -1 and
  // Error() says why when it could not be made.
  TempFile(int dirfd, mode_t mode);
  // Removes the file unless it was renamed into place.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Fd() const { return fd_; }
  int Error() const { return error_; }
  // Closes the file; 0 or the errno of close.
  int Close();
  // Renames the closed file to `name` in its directory; 0 or the errno
  // of renameat.
  int RenameTo(const std::string& name);

 private:
  void Release();

  int slot_ = -1;  // its place in the table the signal handler reads
  int dirfd_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace vwbatch

#endif
