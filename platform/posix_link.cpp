// Opening, closing and hanging up the caller's line on Linux. The byte
// traffic and the carrier checks live in posix_link_io.cpp.
#include "platform/posix_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <utility>

#include "platform/posix_link_impl.h"

namespace vestibar {
namespace {

constexpr std::string_view kFdPrefix = "fd:";

// Reads the N of "fd:N": plain decimal digits only, nothing after them.
LinkTarget ParseInherited(std::string_view digits) {
  LinkTarget setting;
  int fd = -1;
  const char* end = digits.data() + digits.size();
  auto [stop, err] = std::from_chars(digits.data(), end, fd);
  if (digits.empty() || digits.front() == '-' || err != std::errc() || stop != end) {
    return setting;
  }
  setting.kind = LinkKind::kInherited;
  setting.fd = fd;
  return setting;
}

// Looks at an open descriptor: false when it is not open at all.
bool Examine(int fd, LinkEnd& end) {
  struct stat info{};
  if (fstat(fd, &info) != 0) return false;
  end.fd = fd;
  end.socket = S_ISSOCK(info.st_mode);
  end.tty = isatty(fd) != 0;
  return true;
}

// Whether two descriptors are the same open file (a socket or pty the BBS
// put on both stdin and stdout): a wait on one then sees the other's end.
bool SameFile(int a, int b) {
  if (a == b) return true;
  struct stat first{}, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Raw transfer with the line's speed and framing (character size, parity,
// stop bits) left as the BBS set them: cfmakeraw would force 8N1. VMIN=1 so
// that a non-blocking read tells "no byte yet" (EAGAIN) apart from "hung
// up" (0).
void MakeRaw(termios& settings) {
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB;
  const tcflag_t framing = settings.c_cflag & kFraming;
  cfmakeraw(&settings);
  settings.c_cflag = (settings.c_cflag & ~kFraming) | framing;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

// Settings for a serial port the door opened itself. Flow follows the
// FOSSIL bits: 1 = XON/XOFF, 2 = RTS/CTS, 3 = both. The kernel sends our
// XOFF when its input fills (IXOFF); the caller's XOFF is left to the link
// (IXON off, see posix_link_impl.h). HUPCL is cleared for the session so
// that a re-open of the line never drops DTR: only the goodbye's
// LinkSetDtr(0) hangs up.
void MakeSerialLine(termios& settings, int flow) {
  MakeRaw(settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~HUPCL;
  if (flow & 2) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~CRTSCTS;
  }
  settings.c_iflag &= ~IXON;
  if (flow & 1) {
    settings.c_iflag |= IXOFF;
  } else {
    settings.c_iflag &= ~IXOFF;
  }
}

// The modem lines the link may change and gives back.
constexpr int kModemOutputs = TIOCM_DTR | TIOCM_RTS;

}  // namespace

LinkTarget ParseLinkSetting(std::string_view setting, int com_port) {
  if (setting == "stdio") return LinkTarget{LinkKind::kStdio, -1, {}};
  if (setting.starts_with(kFdPrefix)) return ParseInherited(setting.substr(kFdPrefix.size()));
  if (!setting.empty()) return LinkTarget{LinkKind::kDevice, -1, std::string(setting)};
  if (com_port < 1) return LinkTarget{};
  return LinkTarget{LinkKind::kDevice, -1, "/dev/ttyS" + std::to_string(com_port - 1)};
}

bool LinkSharesTerminalWithStdin(std::string_view setting) {
  const LinkTarget target = ParseLinkSetting(setting, 0);
  if (target.kind == LinkKind::kStdio) return true;
  struct stat terminal {}, line {};
  if (!isatty(0) || fstat(0, &terminal) != 0) return false;
  if (target.kind == LinkKind::kInherited) {
    if (fstat(target.fd, &line) != 0) return false;
  } else if (target.kind == LinkKind::kDevice) {
    if (stat(target.path.c_str(), &line) != 0) return false;
  } else {
    return false;
  }
  return S_ISCHR(line.st_mode) && line.st_rdev == terminal.st_rdev;
}

std::unique_ptr<SerialLink> MakeLink(std::string_view setting, int com_port, LinkTuning tuning) {
  return std::make_unique<PosixLink>(ParseLinkSetting(setting, com_port), tuning);
}

PosixLink::PosixLink(LinkTarget setting, LinkTuning tuning)
    : target_(std::move(setting)), tuning_(tuning) {}

PosixLink::~PosixLink() { LinkClose(); }

// Opens afresh (closing any earlier open) and gives the FOSSIL answer. A
// suspended line is taken up again as it was left.
bool PosixLink::LinkOpen(const LinkParams& params, int& word) {
  bool opened = false;
  if (suspended_) {
    opened = Resume();
  } else {
    LinkClose();
    opened = OpenLine(params);
  }
  if (params.fossil) word = opened ? kFossilSignature : 0;
  return opened;
}

// Opens whichever backend the setting names and takes the first modem reading.
bool PosixLink::OpenLine(const LinkParams& params) {
  bool opened = false;
  in_ = LinkEnd{};
  out_ = LinkEnd{};
  switch (target_.kind) {
    case LinkKind::kStdio: opened = OpenStdio(); break;
    case LinkKind::kInherited: opened = OpenInherited(target_.fd); break;
    case LinkKind::kDevice: opened = OpenDevice(target_.path, params.flow); break;
    case LinkKind::kInvalid: break;
  }
  if (!opened) return false;
  PrepareLinkSignals();
  return Resume();
}

// Starts using a line that is set up: the first modem reading, and a
// carrier looked at afresh.
bool PosixLink::Resume() {
  int bits = 0;
  modem_lines_ = in_.tty && ioctl(in_.fd, TIOCMGET, &bits) == 0;
  // A hang-up wakes a poll on the input side (end of file, POLLHUP), but a
  // carrier-detect that drops does not, nor the end of a separate output.
  wait_sees_loss_ = !modem_lines_ && SameFile(in_.fd, out_.fd);
  line_gone_ = false;
  suspended_ = false;
  open_ = true;
  return true;
}

// The caller is the process's own stdin and stdout.
bool PosixLink::OpenStdio() {
  if (!Examine(STDIN_FILENO, in_) || !Examine(STDOUT_FILENO, out_)) return false;
  return Borrow({STDIN_FILENO, STDOUT_FILENO});
}

// The caller is one descriptor the BBS handed down, used both ways.
bool PosixLink::OpenInherited(int fd) {
  if (!Examine(fd, in_)) return false;
  out_ = in_;
  return Borrow({fd});
}

// The caller is on a tty device we open and set up as a serial line. Its
// settings and modem lines are noted first: the BBS gets the port back
// exactly as it left it (HUPCL and CLOCAL decide whether its own close hangs
// up and whether it sees the carrier go).
bool PosixLink::OpenDevice(const std::string& path, int flow) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  device_has_termios_ = isatty(fd) && tcgetattr(fd, &device_found_) == 0;
  int bits = 0;
  device_modem_found_ = device_has_termios_ && ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
  if (device_has_termios_) {
    termios settings = device_found_;
    MakeSerialLine(settings, flow);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
      close(fd);
      device_has_termios_ = false;
      return false;
    }
  }
  device_fd_ = fd;
  Examine(fd, in_);
  out_ = in_;
  own_flow_ = device_has_termios_ && (flow & 1) != 0;
  return true;
}

// Puts the device back as it was found: output running, every termios
// setting, then DTR and RTS. Done before the close, so that a HUPCL the BBS
// had set acts on the close as it would have without the door.
void PosixLink::RestoreDevice() {
  if (held_) tcflow(device_fd_, TCOON);
  held_ = false;
  // Fails harmlessly on a line that hung up meanwhile; nothing else to do.
  if (device_has_termios_) tcsetattr(device_fd_, TCSANOW, &device_found_);
  if (device_modem_found_ >= 0) {
    int were_up = device_modem_found_ & kModemOutputs;
    int were_down = ~device_modem_found_ & kModemOutputs;
    if (were_up) ioctl(device_fd_, TIOCMBIS, &were_up);
    if (were_down) ioctl(device_fd_, TIOCMBIC, &were_down);
  }
  device_has_termios_ = false;
  device_modem_found_ = -1;
}

// Records how each descriptor is before touching any of them (fd 0 and 1
// may share one open file, so a later reading could see our own change),
// then makes the non-sockets non-blocking and every tty raw.
bool PosixLink::Borrow(std::vector<int> fds) {
  borrowed_.clear();
  for (int fd : fds) {
    BorrowedFd saved;
    saved.fd = fd;
    saved.flags = fcntl(fd, F_GETFL);
    if (saved.flags < 0) return false;
    saved.has_termios = isatty(fd) && tcgetattr(fd, &saved.settings) == 0;
    borrowed_.push_back(saved);
  }
  for (const BorrowedFd& saved : borrowed_) {
    LinkEnd end;
    Examine(saved.fd, end);
    // Sockets get MSG_DONTWAIT per call, so their shared flags stay as found.
    if (!end.socket) fcntl(saved.fd, F_SETFL, saved.flags | O_NONBLOCK);
    if (saved.has_termios) {
      termios raw = saved.settings;
      MakeRaw(raw);
      tcsetattr(saved.fd, TCSANOW, &raw);
    }
  }
  return true;
}

// Puts borrowed descriptors back as found, last change first.
void PosixLink::GiveBack() {
  for (auto it = borrowed_.rbegin(); it != borrowed_.rend(); ++it) {
    // Fails harmlessly on a tty that hung up meanwhile; nothing else to do.
    if (it->has_termios) tcsetattr(it->fd, TCSANOW, &it->settings);
    fcntl(it->fd, F_SETFL, it->flags);
  }
  borrowed_.clear();
}

// Lets go of the line with the caller still connected. Bytes received and
// not yet read stay for the next open of the same line: the door's re-open
// of an idle line must not cost the caller what was typed just before it.
void PosixLink::LinkClose() {
  if (!open_ && !suspended_) return;
  suspended_ = false;
  GiveBack();
  if (device_fd_ >= 0) {
    RestoreDevice();
    close(device_fd_);
  }
  device_fd_ = -1;
  own_flow_ = false;
  held_ = false;
  in_ = LinkEnd{};
  out_ = LinkEnd{};
  open_ = false;
  modem_lines_ = false;
  wait_sees_loss_ = false;
  line_gone_ = false;
}

// The descriptors stay open and set up: closing a tty device would put
// back HUPCL (or hang up with the door's own settings), and giving a
// borrowed terminal back would let it echo what the caller types meanwhile.
// Received bytes stay too, as over a close.
void PosixLink::LinkSuspend() {
  if (!open_) return;
  open_ = false;
  suspended_ = true;
}

// DTR low is the hang-up: the modem line on a tty, the connection on a
// socket. A pipe has nothing to drop, and a pty has no modem lines (the
// ioctl fails, which is the no-op we want).
void PosixLink::LinkSetDtr(int on) {
  if (!open_) return;
  int dtr = TIOCM_DTR;
  if (out_.tty) {
    ioctl(out_.fd, on ? TIOCMBIS : TIOCMBIC, &dtr);
  } else if (out_.socket && !on) {
    shutdown(out_.fd, SHUT_RDWR);
  }
}

}  // namespace vestibar
