#include "app/targets.h"

#include "app/editor.h"
#include "app/viewer.h"

namespace quillmere {

Targets TargetsOf(const AppConfig& config) {
  return {{
      {config.MainNewsFile, kMainNewsTitle, '1', '2', '3', EntryKind::kNews, "news.tmp", 10},
      {config.SecurityFile, kSecurityTitle, '4', '5', '6', EntryKind::kPlainBlock, "security.tmp", 15},
      {config.News1File, config.News1Title, 'A', 'B', 'C', EntryKind::kNews, "news1.tmp", 10},
      {config.News2File, config.News2Title, 'D', 'E', 'F', EntryKind::kNews, "news2.tmp", 10},
  }};
}

const Target* FindTarget(const Targets& targets, const std::string& choice) {
  if (choice.size() != 1) return nullptr;
  for (const Target& target : targets)
    if (choice[0] == target.view_key || choice[0] == target.add_key || choice[0] == target.delete_key)
      return &target;
  return nullptr;
}

void RunTargetChoice(vestibar::Door& door, const Target& target, const std::string& choice) {
  if (choice[0] == target.view_key) ViewTarget(door, target.file);
  if (choice[0] == target.add_key) AddEntry(door, target);
  if (choice[0] == target.delete_key) DeleteTarget(door, target.file);
}

}  // namespace quillmere
