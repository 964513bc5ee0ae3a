// PosixDescriptor: the open descriptor of a file that is being written, closed with its
// owner; what the POSIX file system's written and updated files share.
#pragma once

namespace kelvo::fs {

// One descriptor, owned: closed by Close or, failing that, by the destructor (whose error
// nobody hears). Once closed, every use is "bad file name or number" (52), as the
// runtime answers a write to a closed file. Not for use on several threads at once.
class PosixDescriptor {
 public:
  explicit PosixDescriptor(int fd) : fd_(fd) {}
  ~PosixDescriptor();
  PosixDescriptor(const PosixDescriptor&) = delete;
  PosixDescriptor& operator=(const PosixDescriptor&) = delete;

  // The open descriptor; raises 52 once closed.
  int Get() const;
  // fsync(2): the file's data and length on the disk; raises the call's error, or 52 once
  // closed.
  void Sync() const;
  // close(2), once; later calls do nothing. Raises the call's error, except EINTR, after
  // which the descriptor is gone all the same.
  void Close();

 private:
  int fd_;
};

}  // namespace kelvo::fs
