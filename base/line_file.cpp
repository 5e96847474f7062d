/*
 * Reads a file a byte at a time through Next, which turns a Ctrl-Z into an end that lasts when the
 * object was built to stop there. ReadLine and AtEnd both build on Next, and AtEnd puts back the
 * byte it looked at.
 */
#include "base/line_file.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace vestibar {

bool LineFile::Open(const std::string& path) {
  Close();
  at_mark_ = false;
  lines_read_ = 0;
  file_ = std::fopen(path.c_str(), "rbe");
  if (!file_) return false;
  struct stat info {};
  // A directory can open without error; it is closed and reported with EISDIR so callers see an
  // ordinary failure.
  if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    Close();
    errno = EISDIR;
    return false;
  }
  return true;
}

int LineFile::Next() {
  // at_mark_ stays set until the next Open, so every read after the mark gives EOF.
  if (at_mark_) return EOF;
  // The file is this object's alone: no stdio locking per byte.
  const int c = getc_unlocked(file_);
  if (c == kEofMark && ends_at_eof_mark_) {
    at_mark_ = true;
    return EOF;
  }
  return c;
}

bool LineFile::ReadLine(std::string& line) {
  line.clear();
  if (!file_) return false;
  int c = Next();
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    if (line.size() < max_line_) line += static_cast<char>(c);
    c = Next();
  }
  // A CR followed by LF is one line end; any other byte is put back, so "A\rB" gives "A" then "B".
  if (c == '\r') {
    int next = Next();
    if (next != '\n' && next != EOF) std::ungetc(next, file_);
  }
  ++lines_read_;
  return true;
}

bool LineFile::AtEnd() {
  if (!file_) return true;
  int c = Next();
  if (c == EOF) return true;
  std::ungetc(c, file_);
  return false;
}

void LineFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace vestibar
