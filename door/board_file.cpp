#include "door/board_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/door_error.h"
#include "base/line_file.h"
#include "door/files.h"

namespace vestibar {

namespace {

// Where `byte` first is in [from, to), `to` when it is not there.
const char* FirstOf(const char* from, const char* to, char byte) {
  const void* at = std::memchr(from, byte, static_cast<std::size_t>(to - from));
  return at ? static_cast<const char*>(at) : to;
}

}  // namespace

bool BoardFile::Open(const std::string& path) {
  Close();
  error_ = 0;
  // Looked at before the open, so that a device is never opened at all
  // (opening some has effects of its own), and again after it, since the
  // name may have been pointed elsewhere in between.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error_ = ErrorNumberFromErrno(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = kErrPathFileAccess;
    return false;
  }
  // O_NONBLOCK: a FIFO swapped in after the look cannot hang the open.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = ErrorNumberFromErrno(errno);
    return false;
  }
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    error_ = kErrPathFileAccess;
    return false;
  }
  length_ = static_cast<std::uintmax_t>(info.st_size);
  if (!buffer_) buffer_ = std::make_unique<char[]>(kPieceBytes);
  Rewind();
  return true;
}

void BoardFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  whole_.reset();
  whole_length_ = 0;
  head_ = tail_ = 0;
  left_ = 0;
}

void BoardFile::Rewind() {
  head_ = tail_ = 0;
  at_mark_ = false;
  if (whole_) {
    data_ = whole_.get();
    tail_ = whole_length_;
    left_ = 0;
    return;
  }
  data_ = buffer_.get();
  left_ = fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0 ? length_ : 0;
}

bool BoardFile::LoadWhole(std::size_t max) {
  if (fd_ < 0 || length_ > max) return false;
  if (whole_) return true;
  const auto length = static_cast<std::size_t>(length_);
  auto whole = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(length, 1));
  std::size_t got = 0;
  if (lseek(fd_, 0, SEEK_SET) != 0) return false;
  while (got < length) {
    const ssize_t n = read(fd_, whole.get() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // cut short meanwhile: what is there is the file
    got += static_cast<std::size_t>(n);
  }
  whole_ = std::move(whole);
  whole_length_ = got;
  Rewind();
  return true;
}

std::string_view BoardFile::Whole() const {
  if (!whole_) return {};
  std::string_view text(whole_.get(), whole_length_);
  if (ends_at_eof_mark_) text = text.substr(0, text.find(static_cast<char>(LineFile::kEofMark)));
  return text;
}

bool BoardFile::Fill() {
  if (head_ < tail_) return true;
  if (whole_) return false;
  head_ = tail_ = 0;
  while (left_ > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(left_, kPieceBytes));
    const ssize_t got = read(fd_, buffer_.get(), want);
    if (got < 0 && errno == EINTR) continue;
    // A file cut short or gone bad under the door ends where it ends.
    if (got <= 0) {
      left_ = 0;
      return false;
    }
    left_ -= static_cast<std::uintmax_t>(got);
    tail_ = static_cast<std::size_t>(got);
    return true;
  }
  return false;
}

int BoardFile::Peek() {
  if (at_mark_ || !Fill()) return EOF;
  const int c = static_cast<unsigned char>(data_[head_]);
  if (c == LineFile::kEofMark && ends_at_eof_mark_) {
    at_mark_ = true;
    return EOF;
  }
  return c;
}

int BoardFile::Next() {
  const int c = Peek();
  if (c != EOF) ++head_;
  return c;
}

std::size_t BoardFile::Read(char* into, std::size_t max) {
  std::size_t done = 0;
  while (done < max && Fill()) {
    const std::size_t n = std::min(max - done, tail_ - head_);
    std::copy_n(data_ + head_, n, into + done);
    head_ += n;
    done += n;
  }
  return done;
}

bool BoardFile::ReadPiece(std::string& piece, bool& ends_line) {
  piece.clear();
  ends_line = false;
  int c = Peek();
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n' && piece.size() < kPieceBytes) {
    // The run of bytes up to the next line end, mark or the piece's end.
    const std::size_t room = kPieceBytes - piece.size();
    const char* from = data_ + head_;
    const char* end = from + std::min(room, tail_ - head_);
    const char* stop = FirstOf(from, end, '\r');
    stop = FirstOf(from, stop, '\n');
    if (ends_at_eof_mark_) stop = FirstOf(from, stop, static_cast<char>(LineFile::kEofMark));
    piece.append(from, stop);
    head_ += static_cast<std::size_t>(stop - from);
    c = Peek();
  }
  if (c == EOF) {
    ends_line = true;
  } else if (c == '\r') {
    Next();
    if (Peek() == '\n') Next();
    ends_line = true;
  } else if (c == '\n') {
    Next();
    ends_line = true;
  }
  return true;
}

bool BoardFile::ReadLine(std::string& line, std::size_t max_line) {
  line.clear();
  std::string piece;
  bool ends_line = false;
  bool any = false;
  while (!ends_line && ReadPiece(piece, ends_line)) {
    any = true;
    if (line.size() < max_line) line.append(piece, 0, max_line - line.size());
  }
  return any;
}

}  // namespace vestibar
