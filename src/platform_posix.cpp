#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

// Only '/' separates here, but '\\' is replaced too: banks made for Windows
// may hold it as a separator.
const FILE_NAME_RULES HOST_FILE_NAMES = POSIX_FILE_NAMES;

INPUT_OPEN_RESULT open_regular_input(const char *path, FILE_PTR &file) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  const int descriptor =
      open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return INPUT_MISSING;
      case EACCES:
      case EPERM:
        return INPUT_FORBIDDEN;
      default:
        return INPUT_NOT_OPENED;
    }
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    close(descriptor);
    return INPUT_NOT_OPENED;
  }
  if (!S_ISREG(status.st_mode)) {
    close(descriptor);
    return INPUT_NOT_REGULAR;
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return INPUT_NOT_OPENED;
  }
  file.reset(fdopen(descriptor, "rb"));
  if (!file) {
    close(descriptor);
    return INPUT_NOT_OPENED;
  }
  return INPUT_OPENED;
}
