// The four files the sysop looks after, and what each menu key does to them.
#pragma once

#include <array>
#include <string>

#include "app/quillmere.h"

namespace quillmere {

inline const std::string kMainNewsTitle = "Main Board News";
inline const std::string kSecurityTitle = "Security Screens";

enum class EntryKind { kNews, kPlainBlock };

// One target: its file and title, its three menu keys, and how entries for
// it are typed and stored.
struct Target {
  std::string file;
  std::string title;
  char view_key, add_key, delete_key;
  EntryKind kind;
  const char* entry_file;  // written in the current directory
  int max_lines;
};

using Targets = std::array<Target, 4>;

// The four targets as the configuration names them, in menu order.
Targets TargetsOf(const AppConfig& config);
// The target a menu choice belongs to, or null.
const Target* FindTarget(const Targets& targets, const std::string& choice);
// Views, adds to or deletes the target, as the choice says; returns to the menu.
void RunTargetChoice(vestibar::Door& door, const Target& target, const std::string& choice);

}  // namespace quillmere
