/* The start-up reference: the least a program can do to give a caller the
 * door's title screen. It writes the bytes the door wrote, read from the
 * files named on its command line, to the caller's line on fd 3; after each
 * piece but the last it reads the terminal's answer up to its final 'R', as
 * the door does with its cursor questions. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  static char piece[1 << 16];
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    ssize_t n = read(fd, piece, sizeof piece);
    close(fd);
    if (n < 0 || write(3, piece, (size_t)n) != n) return 1;
    if (i + 1 < argc) {
      char answer[64];
      ssize_t got;
      do {
        got = read(3, answer, sizeof answer);
        if (got <= 0) return 1;
      } while (answer[got - 1] != 'R');
    }
  }
  return 0;
}
