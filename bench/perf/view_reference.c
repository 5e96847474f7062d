/* The viewer's round-trip floor: the least a program can do to give a
 * caller the door's view of a file page by page. Both files are loaded
 * before the caller's menu choice is read: argv[1] holds the bytes the door
 * wrote, argv[2] the offsets (native 64-bit numbers) where it waited for an
 * answer. It writes each piece to the caller's line on fd 3 and reads the
 * answer before the next. */
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *load(const char *path, size_t *size) {
  struct stat st;
  int fd = open(path, O_RDONLY);
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return NULL;
  void *p = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  *size = (size_t)st.st_size;
  return p == MAP_FAILED ? NULL : p;
}

static int send_piece(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(3, p, n);
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

static int await_answer(void) {
  char answer[64];
  return read(3, answer, sizeof answer) > 0;
}

int main(int argc, char **argv) {
  size_t size = 0, splits_size = 0;
  if (argc != 3) return 2;
  const char *bytes = load(argv[1], &size);
  const uint64_t *splits = (const uint64_t *)load(argv[2], &splits_size);
  if (!bytes || !splits || !await_answer()) return 1;
  uint64_t from = 0;
  for (size_t i = 0; i < splits_size / sizeof *splits; ++i) {
    if (splits[i] < from || splits[i] > size) return 1;
    if (!send_piece(bytes + from, splits[i] - from) || !await_answer()) return 1;
    from = splits[i];
  }
  return send_piece(bytes + from, size - from) ? 0 : 1;
}
