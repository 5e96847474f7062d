// A text file read one line at a time, the way the door reads its
// configuration, drop files and the files it shows. CR LF, CR alone and LF
// alone each end a line, so files written on DOS, old Macs and Linux all
// read alike. A line keeps at most `max_line` bytes (by default the longest
// string the door holds); the rest of an overlong line is skipped.
// A file read for showing can end at DOS's end-of-file mark instead.
#pragma once

#include <cstdio>
#include <string>

namespace vestibar {

class LineFile {
 public:
  static constexpr std::size_t kMaxLine = 32767;
  static constexpr int kEofMark = 0x1A;

  // With `ends_at_eof_mark`, reading stops at the first Ctrl-Z as DOS's text
  // reads did: boards' old files end in one, and what follows it (an ANSI
  // picture's SAUCE record) is not text.
  explicit LineFile(std::size_t max_line = kMaxLine, bool ends_at_eof_mark = false)
      : max_line_(max_line), ends_at_eof_mark_(ends_at_eof_mark) {}
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() { Close(); }

  // Opens for reading; false (with errno set) when the file cannot be read.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // The next line without its end; false at the end of the file.
  bool ReadLine(std::string& line);
  bool AtEnd();
  void Close();
  // Lines ReadLine has given since the file was opened.
  int LinesRead() const { return lines_read_; }

 private:
  // The next byte, or EOF at the end or at the mark.
  int Next();

  std::FILE* file_ = nullptr;
  std::size_t max_line_;
  bool ends_at_eof_mark_;
  bool at_mark_ = false;
  int lines_read_ = 0;
};

}  // namespace vestibar
