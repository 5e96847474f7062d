// quillm: Quillmere started by a BBS for one caller.
//   quillm <config file> [/FD] [/n | %IRQ%] [LOCAL]
//   quillm --check <config file> [LOCAL] | --help | --version
// The caller's line comes from the drop file (DOOR32.SYS, or DOOR.SYS's
// COM0:STDIO / COM0:SOCKETn / COM0:HANDLEn) or from VESTIBAR_LINK (stdio,
// fd:N or a device path); VESTIBAR_TELNET=on|off switches the telnet
// filter; VESTIBAR_CHARSET (auto, cp437, utf8) the caller's character set;
// VESTIBAR_CONSOLE names the sysop's terminal. A door run prints nothing to
// stdout or stderr: with a stdio link they belong to the caller. Its
// failures go to VESTIB.ERR and the system log.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"
#include "app/quillmere.h"
#include "door/run.h"
#include "platform/caller_terminal.h"
#include "platform/local_terminal.h"
#include "platform/posix_link.h"
#include "platform/system_clock.h"
#include "platform/system_log.h"
#include "platform/telnet_link.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quillm CONFIG [LOCAL] [/FD] [/n | %IRQ%]\n"
    "       quillm --check CONFIG [LOCAL]\n"
    "       quillm --help | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Quillmere, a BBS door for the sysop: view, add to and delete the board's\n"
    "main news, security screens and two further news files. The BBS starts it\n"
    "once per caller with the configuration file CONFIG; CONFIG's first line\n"
    "names the drop file that describes the caller.\n"
    "\n"
    "  LOCAL        run at this terminal for the sysop: no caller, no drop file\n"
    "  /FD          FOSSIL mode, kept for old batch lines\n"
    "  /n, %IRQ%    an IRQ number, accepted and without effect\n"
    "  --check      read CONFIG and the drop file as start-up does, open no line,\n"
    "               write nothing, and tell what was found; exit status 1 when\n"
    "               the door would fail\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Options are taken only as the first word: a configuration file whose name\n"
    "starts with \"-\" is given as ./-name.\n"
    "\n"
    "Environment:\n"
    "  VESTIBAR_LINK         the caller's line: stdio, fd:N or a device path;\n"
    "                        wins over the drop file (unset: the drop file's\n"
    "                        line, else /dev/ttyS<port-1>)\n"
    "  VESTIBAR_TELNET       on or off: the telnet filter over the caller's line\n"
    "  VESTIBAR_CONSOLE      a terminal device for the sysop's local console\n"
    "  VESTIBAR_CHARSET      auto (default), cp437 or utf8 for the caller\n"
    "  VESTIBAR_RUNTIME_DIR  where each running door's sysop-console socket lives\n"
    "  VESTIBAR_SHELL        on: F5 gives a shell at the door's own terminal\n"
    "                        outside LOCAL runs (unset: only in LOCAL runs)\n"
    "  QUILLMERE_LOG         the history of adds and deletes (default QUILLM.LOG\n"
    "                        in the working folder)\n"
    "  PCBDRIVE, PCBDIR, PCBNODE, WCNODEID\n"
    "                        fill in %PCBDRIVE% ... in CONFIG's first line\n"
    "  IRQ                   the number %IRQ% stands for\n"
    "  PCBDAT                PCBOARD.DAT for PCBOARD.SYS and USERS.SYS drop files\n"
    "  COMSPEC, SHELL        the program of the sysop's F5 shell\n"
    "\n"
    "Files:\n"
    "  CONFIG                read: the drop file, the BBS's and the sysop's names,\n"
    "                        then the four board files and two titles\n"
    "  the drop file         read at start, written back at exit (DOOR32.SYS,\n"
    "                        CHAIN.TXT and GTUSER.BBS are not written back)\n"
    "  the board files       shown, added to (replaced whole) and deleted\n"
    "  VESTIB.ERR            in the working folder: why the door ended on a\n"
    "                        failure; the same words go to the system log\n"
    "                        (syslog, ident quillm), never to stderr\n"
    "  news.tmp, news1.tmp, news2.tmp, security.tmp\n"
    "                        a new entry, in the working folder\n"
    "\n"
    "Exit status: 0 when the door ends, also on a failure (see VESTIB.ERR);\n"
    "--check: 1 when the door would fail; 2 for an unknown option.\n"
    "See quillm(1) and quillm.cfg(5).\n";

// The door itself, for one caller.
int RunTheDoor(int argc, char** argv) {
  using namespace vestibar;
  // From the start, with or without a line: a BBS's SIGTERM or a closed
  // terminal's SIGHUP ends even a local door through its exit.
  PrepareLinkSignals();
  // A write past the file size limit (ulimit -f) fails like a full disk,
  // which the door reports, instead of a signal that kills it before it can
  // log or write the drop file back. The sysop's shell gets the default back.
  std::signal(SIGXFSZ, SIG_IGN);
  // Declared before the door, which holds seams that point into it.
  const Door* started = nullptr;
  LocalTerminal terminal([&started] {
    const char* link = std::getenv("VESTIBAR_LINK");
    if (link && *link && LinkSharesTerminalWithStdin(link)) return true;
    const std::string chosen = started ? started->link_choice.setting : std::string();
    return !chosen.empty() && LinkSharesTerminalWithStdin(chosen);
  });
  Door door(std::make_unique<SystemClock>(), terminal.MakeConsole(), terminal.MakeKeyboard());
  started = &door;
  door.shell = terminal.MakeShell();
  door.system_log = SystemLogError;
  door.end_signalled = HangupSignalled;
  terminal.ServeConsoles(door);  // with no terminal, sysop consoles attach on a socket
  for (int i = 1; i < argc; ++i) door.arguments.emplace_back(argv[i]);
  // The caller's terminal outermost: its UTF-8 goes through the telnet
  // filter as plain bytes.
  door.make_link = [&door](int com_port) {
    std::unique_ptr<SerialLink> link = MakeLink(door.link_choice.setting, com_port);
    if (door.link_choice.telnet) link = WrapTelnet(std::move(link));
    return WrapCallerTerminal(std::move(link), &door.state);
  };
  return RunDoor(door, quillmere::QuillmereMain);
}

// Standard output as a stream for --check, in place of std::cout: the set-up
// that <iostream> brings runs at every start, and a door run prints nothing.
class StdoutBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(c) : std::fputc(c, stdout);
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(n), stdout));
  }
};

void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    Print(stdout, kUsage);
    Print(stdout, kHelp);
    return 0;
  }
  if (first == "--version") {
    Print(stdout, "quillm (Quillmere) " QUILLMERE_VERSION "\n");
    return 0;
  }
  if (first == "--check") {
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    return quillmere::CheckConfiguration({argv + 2, argv + argc}, out);
  }
  if (first.size() > 1 && first[0] == '-') {
    Print(stderr, "quillm: unknown option " + first + "\n");
    Print(stderr, kUsage);
    return 2;
  }
  return RunTheDoor(argc, argv);
}
