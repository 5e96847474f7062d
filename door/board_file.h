// A board file opened for showing. Anyone who can write the board's folder
// can put a device, a FIFO or an endless file where a news file should be,
// so the reader holds to three rules:
//   - only a regular file is opened (a FIFO would hang the open or the read,
//     a device may never end);
//   - it is read through one fixed buffer, and a line comes back in pieces
//     of at most kPieceBytes, so a file without line ends costs no memory;
//   - it is read no further than the length it had when it was opened, and
//     a file that is removed or cut short meanwhile simply ends where its
//     bytes end: the door shows what it read and goes on.
// Lines end at CR LF, CR alone or LF alone, as with LineFile; reading may
// stop at DOS's end-of-file mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vestibar {

class BoardFile {
 public:
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  explicit BoardFile(bool ends_at_eof_mark = false) : ends_at_eof_mark_(ends_at_eof_mark) {}
  BoardFile(const BoardFile&) = delete;
  BoardFile& operator=(const BoardFile&) = delete;
  ~BoardFile() { Close(); }

  // Opens a regular file for reading. False when it is missing, unreadable
  // or no regular file; Error() then gives the run-time error number.
  bool Open(const std::string& path);
  void Close();
  int Error() const { return error_; }
  // The length the file had when it was opened: all that will be read.
  std::uintmax_t Length() const { return length_; }
  // Back to the start, for a second pass over the same open file.
  void Rewind();
  // Reads the whole file into memory when it is no longer than `max`, so
  // that the pass after a Rewind reads nothing again. False for a longer
  // file, which stays read through the fixed buffer.
  bool LoadWhole(std::size_t max);
  // The text of a file LoadWhole took, up to the end-of-file mark where
  // reading stops at one; empty otherwise.
  std::string_view Whole() const;

  // Up to `max` raw bytes (the mark is no end here); 0 at the end.
  std::size_t Read(char* into, std::size_t max);
  // The next piece of the current line, without the line end: true while
  // there is one. `ends_line` says whether the line ends after this piece;
  // a line longer than kPieceBytes comes in several pieces.
  bool ReadPiece(std::string& piece, bool& ends_line);
  // The next whole line, cut at `max_line` bytes (the rest is skipped);
  // false at the end.
  bool ReadLine(std::string& line, std::size_t max_line);

 private:
  // The next byte (EOF at the end or at the mark), and a look at it.
  int Next();
  int Peek();
  bool Fill();

  int fd_ = -1;
  int error_ = 0;
  bool ends_at_eof_mark_;
  bool at_mark_ = false;
  std::uintmax_t length_ = 0;
  std::uintmax_t left_ = 0;  // bytes of Length() not yet taken into the buffer
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<char[]> whole_;  // the file LoadWhole read, whole_length_ bytes
  std::size_t whole_length_ = 0;
  const char* data_ = nullptr;     // what head_ and tail_ index: buffer_ or whole_
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace vestibar
