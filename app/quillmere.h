// Quillmere: the sysop's editor for the board's news files and security
// screens, run as a door.
#pragma once

#include <string>

#include "base/door.h"

namespace quillmere {

// The application's lines of the configuration file.
struct AppConfig {
  std::string MainNewsFile;
  std::string SecurityFile;
  std::string News1Title;
  std::string News1File;
  std::string News2Title;
  std::string News2File;
};

// Everything from the door's identity to the exit choice; ends by throwing
// the door's ProgramEnd.
void QuillmereMain(vestibar::Door& door);
// The application's lines, read from the configuration file after the door
// kit's own (which a LOCAL start leaves unread).
AppConfig ReadAppConfig(vestibar::Door& door);
void TitleScreen(vestibar::Door& door);
void MainMenu(vestibar::Door& door, const AppConfig& config);
// One pass's screen of the menu: four boxes, twelve lines, the bottom line.
void DrawMenu(vestibar::Door& door, const AppConfig& config);

}  // namespace quillmere
