/*
 * Fills a buffer from /dev/urandom, reading until every byte has arrived and retrying interrupted
 * reads. It returns false if the device cannot be opened or a read fails or ends early.
 */
#include "platform/random.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace qiz {

bool FillRandom(void* data, size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      return false;
    }
    p += got;
    size -= size_t(got);
  }
  close(fd);
  return true;
}

}  // namespace qiz
