// libFuzzer target for one drop-file reader, for its writer, or for start-up
// on a configuration file. The kind is chosen when the target is compiled:
// FUZZ_FILE names the file the input is written to; FUZZ_CONFIG (when
// defined) runs DoorStart on it instead of the reader; FUZZ_WRITER reads it,
// writes it back as the door's exit does, and reads the result again.
//
// Every input goes through a door on fakes, the way the program runs a
// reader: a bad file must end in the error trap (ProgramEnd) or be read as
// its format says; anything else (a crash, a sanitizer report, an escaping
// exception) is a finding. The fake clock's waits do not sleep, so the
// error trap's pauses cost nothing.
//
// A writer target adds two findings: a file the door read and wrote back
// that it cannot read again, and a field that comes back other than it was
// read, beyond the changes the writer makes on purpose (the time left, and
// what each format cannot carry).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/door_clock.h"
#include "door/run.h"
#include "door/vestib.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/getsys.h"
#include "dropfiles/putsys.h"
#include "screen/statusline.h"
#include "support/fakes.h"

#ifndef FUZZ_FILE
#error "FUZZ_FILE must name the drop file or configuration file to fuzz"
#endif

namespace {

using namespace vestibar;

// The private directory the target works in, removed at exit.
std::string g_dir;

void WriteWhole(const std::string& name, std::string_view bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// Bytes of a binary record: `size` spaces with fields put in at offsets.
struct Record {
  explicit Record(std::size_t size) : bytes(size, ' ') {}
  Record& Put(std::size_t offset, std::string_view text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
  Record& Int16(std::size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  std::string bytes;
};

// A board's PCBOARD.SYS for a remote caller at 2400 on node 1, record 1.
std::string PcbSys() {
  return Record(128)
      .Put(0, "-1 0-1 0  -1Y")
      .Put(18, "2400 ")
      .Int16(23, 1)
      .Put(25, "ADA")
      .Int16(52, 588)
      .Put(56, "09:48")
      .Put(84, "ADA LOVELACE")
      .Int16(109, 60)
      .Put(111, std::string(1, '\x01'))
      .Put(125, "1")
      .bytes;
}

// PCBOARD.DAT names the users file (line 29) and the caller log (line 30).
std::string PcbDat() {
  std::string text;
  for (int line = 1; line <= 119; ++line) {
    if (line == 29) text += g_dir + "/USERS";
    if (line == 30) text += g_dir + "/CALLER";
    text += "\r\n";
  }
  return text;
}

// The users file: two records of 400 bytes.
std::string UsersFile() {
  Record record(400);
  record.Put(0, "ADA LOVELACE").Put(25, "LONDON").Put(87, "930315").Int16(108, 42);
  record.Put(107, std::string(1, '\x6e'));
  return record.bytes + record.bytes;
}

// USERS.SYS: the first 258 bytes of the board's record of the caller.
std::string UsersSys() {
  return Record(258).Put(40, "ADA LOVELACE").Int16(145, 110).Int16(147, 42).bytes;
}

const char kDoorSys[] =
    "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nN\r\nY\r\nN\r\nAda Lovelace\r\nLondon\r\n"
    "\r\n\r\n\r\n110\r\n42\r\n03/15/93\r\n3600\r\n60\r\nGR\r\n";

// Every file a reader may look for besides the one fuzzed, so that a
// configuration naming any kind reaches that kind's reader.
void PutCompanionFiles() {
  WriteWhole("PCBOARD.SYS", PcbSys());
  WriteWhole("PCBOARD.DAT", PcbDat());
  WriteWhole("USERS", UsersFile());
  WriteWhole("USERS.SYS", UsersSys());
  WriteWhole("DOOR.SYS", kDoorSys);
  WriteWhole("DOOR32.SYS", "0\r\n0\r\n2400\r\nBBS\r\n1\r\nAda Lovelace\r\nAda\r\n110\r\n60\r\n1\r\n1\r\n");
  WriteWhole("CALLINFO.BBS", "Ada Lovelace\r\n5\r\nLondon\r\n");
  WriteWhole("CHAIN.TXT", "1\r\nAda\r\nAda Lovelace\r\n");
  WriteWhole("DORINFO1.DEF", "BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nADA\r\nLOVELACE\r\n");
  WriteWhole("SFDOORS.DAT", "1\r\nAda Lovelace\r\nsecret\r\nAda\r\n2400\r\n1\r\n60\r\n");
  WriteWhole("USERINFO.DAT", "Ada Lovelace\r\n2400\r\nLondon\r\n");
  WriteWhole("GTUSER.BBS", "Z Ada Lovelace 1 2400 ANSI 03-15-93 60 45 09:50\r\n");
  WriteWhole("TRIBBS.SYS", "1\r\nAda Lovelace\r\nsecret\r\n110\r\n");
}

// Where the private directory goes: where VESTIBAR_FUZZ_DIR says (the run
// script removes it even after a crash), else memory when the system has
// it, since a disk file system may flush a file rewritten on every input.
std::string ScratchParent() {
  if (const char* dir = std::getenv("VESTIBAR_FUZZ_DIR"); dir && *dir) return dir;
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

void RemoveDirectory() {
  if (g_dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = ScratchParent() + "/vestibar-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  g_dir = pattern;
  std::atexit(RemoveDirectory);
  // The error trap logs to the current directory; the readers find a bare
  // name there too.
  if (chdir(g_dir.c_str()) != 0) std::abort();
  // PCBoard's PCBOARD.DAT is the one beside the drop file, not one the
  // environment names; nothing of the environment reaches the door.
  for (const char* name : {"PCBDAT", "PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID", "IRQ", "VESTIBAR_LINK"})
    unsetenv(name);
  PutCompanionFiles();
  return 0;
}

#ifdef FUZZ_WRITER
namespace {

// Reads the drop file the way start-up does, then does the time bookkeeping
// the status line does before every write-back: the state a writer sees at
// exit when no time has passed. False when the read ended in the error trap.
bool ReadAtStart(testing::TestDoor& t) {
  bool read = false;
  t.door.state.DropPath = FUZZ_FILE;
  RunDoor(t.door, [&read](Door& door) {
    ReadDropFile(door);
    door.state.DoorStartMinute = MinuteOfDay(door);
    UpdateTimeFields(door);
    read = true;
  });
  return read;
}

// Writes the drop file back as DoorExit does; false when it ended in the
// error trap.
bool WriteBack(testing::TestDoor& t) {
  bool written = false;
  RunDoor(t.door, [&written](Door& door) { written = WriteDropFile(door); });
  return written;
}

std::string ReadWhole(const std::string& name) {
  std::string bytes;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    std::fclose(file);
  }
  return bytes;
}

// DOOR.SYS line 17 as its reader takes it: characters 1-2, "-", 4-5, "-",
// the last two. A date in that form stays as it is; any other text is
// reshaped every time it passes through.
std::string DoorSysDate(const std::string& text) {
  if (text.empty()) return text;
  const auto part = [&](std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
  };
  return part(0, 2) + "-" + part(3, 2) + "-" + (text.size() >= 2 ? text.substr(text.size() - 2) : text);
}

// The one write-back that may fail on what was read: the PCBoard users
// file keeps the level and line 21's value in one byte each, and a value
// that does not fit stops the writer (error 5 at line 55) before it
// touches any file.
bool RefusedOnPurpose(const DoorState& s) {
  const bool pcboard = s.DropType == kDropPcbSys || s.DropType == kDropUsersSys;
  const auto fits = [](long value) { return value >= 0 && value <= 255; };
  const bool logged = ReadWhole("VESTIB.ERR").find("#  5  in Line 55 ") != std::string::npos;
  return pcboard && (!fits(s.SecurityLevel) || !fits(s.DoorSysLine21)) && logged;
}

// The state the second read should give: the one the writer wrote from,
// with what the format changes on purpose.
DoorState AfterRoundTrip(const Door& first_door) {
  const DoorState& first = first_door.state;
  testing::TestDoor expected;
  DoorState& e = expected.door.state;
  e = first;
  // Every writer puts the time left where the allowance was read from.
  e.TimeAllowed = first.TimeLeft;
  if (first.DropType == kDropDoorSys) {
    // Every line read goes back, so only the date is reshaped, line 18
    // follows the minutes left, and a logon time that was not there to
    // write back is the time of the next read.
    e.UserDate = DoorSysDate(first.UserDate);
    e.DoorSysLine18 = std::to_string(static_cast<long long>(first.TimeLeft) * 60);
    if (first_door.door_sys_lines < 44) {
      e.LogonTime = TimeText(expected.door).substr(0, 5);
      e.LogonMinute = MinuteOfText(e.LogonTime);
    }
  }
  // The time bookkeeping again, on what changed above.
  UpdateTimeFields(expected.door);
  return e;
}

// Stops the run with what a person needs to see the finding: the file the
// door wrote, and what it writes from what it read back.
[[noreturn]] void Finding(const char* what, const std::string& written, const std::string& rewritten) {
  std::fprintf(stderr,
               "finding: %s\n--- written back:\n%s\n--- written again after reading that:\n%s\n"
               "--- error log:\n%s\n",
               what, testing::Visible(written).c_str(), testing::Visible(rewritten).c_str(),
               ReadWhole("VESTIB.ERR").c_str());
  std::abort();
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::remove("VESTIB.ERR");  // a log that grew with every failing input would slow the run
#ifdef FUZZ_WRITER
  // The writers patch the companion files too (the PCBoard kinds): every
  // input starts from the same board.
  PutCompanionFiles();
  WriteWhole(FUZZ_FILE, std::string_view(reinterpret_cast<const char*>(data), size));
  testing::TestDoor first;
  if (!ReadAtStart(first)) return 0;
  if (!WriteBack(first)) {
    if (RefusedOnPurpose(first.door.state)) return 0;
    Finding("the writer failed on what its reader read", "", "");
  }
  const std::string written = ReadWhole(FUZZ_FILE);
  testing::TestDoor second;
  if (!ReadAtStart(second)) Finding("the door cannot read what it wrote", written, "");
  const DoorState expected = AfterRoundTrip(first.door);
  if (!(second.door.state == expected)) {
    WriteBack(second);
    Finding("a field came back changed", written, ReadWhole(FUZZ_FILE));
  }
#else
  WriteWhole(FUZZ_FILE, std::string_view(reinterpret_cast<const char*>(data), size));

  testing::TestDoor t;
#ifdef FUZZ_CONFIG
  t.door.link.reset();
  t.door.make_link = [](int) { return std::make_unique<testing::FakeLink>(); };
  t.door.arguments = {FUZZ_FILE};
  RunDoor(t.door, DoorStart);
#else
  t.door.state.DropPath = FUZZ_FILE;
  RunDoor(t.door, ReadDropFile);
#endif
#endif
  return 0;
}
