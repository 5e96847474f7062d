// A text file read one line at a time, the way the door reads its
// configuration and drop files. CR LF, CR alone and LF alone each end a
// line, so files written on DOS, old Macs and Linux all read alike. A line
// keeps at most kMaxLine bytes; the rest of an overlong line is skipped.
#pragma once

#include <cstdio>
#include <string>

namespace vestibar {

class LineFile {
 public:
  static constexpr std::size_t kMaxLine = 32767;

  LineFile() = default;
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
};

}  // namespace vestibar
