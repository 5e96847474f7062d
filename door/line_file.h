// A text file read one line at a time, the way the door reads its
// configuration, drop files and the files it shows. CR LF, CR alone and LF
// alone each end a line, so files written on DOS, old Macs and Linux all
// read alike. A line keeps at most `max_line` bytes (by default the longest
// string the door holds); the rest of an overlong line is skipped.
#pragma once

#include <cstdio>
#include <string>

namespace vestibar {

class LineFile {
 public:
  static constexpr std::size_t kMaxLine = 32767;

  explicit LineFile(std::size_t max_line = kMaxLine) : max_line_(max_line) {}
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

 private:
  std::FILE* file_ = nullptr;
  std::size_t max_line_;
};

}  // namespace vestibar
