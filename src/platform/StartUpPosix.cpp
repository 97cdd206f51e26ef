// Start-up on POSIX systems: descriptors 0, 1 and 2 are open before any file is.
#include "platform/StartUp.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool SecureStandardStreams() {
  // A closed descriptor would go to the next file opened: the input would
  // become standard input and the output standard output, and the banner and
  // the listing would be written into the output file. Taken in order, the
  // lowest free descriptor is the one being mended.
  for (int Descriptor = 0; Descriptor <= 2; ++Descriptor) {
    if (::fcntl(Descriptor, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int Null = ::open("/dev/null", Descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (Null < 0)
      return false;
    if (Null != Descriptor) {
      const bool Moved = ::dup2(Null, Descriptor) == Descriptor;
      ::close(Null);
      if (!Moved)
        return false;
    }
  }
  return true;
}

void IgnoreBrokenPipes() {
#ifdef SIGPIPE
  // Ignored, the signal leaves the write to fail with EPIPE; the console and
  // the output writer check every write.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

} // namespace Platform
