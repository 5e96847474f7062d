// Framed boxes with an optional title, filled interior and drop shadow,
// drawn through Display so that both screens get them.
#pragma once

#include <string_view>

#include "base/door.h"

namespace vestibar {

// Arguments of BoxIt in the door's order. Styles: 1 single lines, 2 double,
// 3 double verticals with single horizontals, 4 the reverse; any other style
// draws blanks. The interior is filled only when fill_fg or fill_bg is not 0;
// a shadow is drawn in background 1-7 and none for any other value.
struct BoxSpec {
  int top = 1;
  int left = 1;
  int bottom = 1;
  int right = 1;
  int style = 1;
  int border_fg = 0;
  int border_bg = 0;
  int fill_fg = 0;
  int fill_bg = 0;
  int fill_char = ' ';
  int shadow = 0;
  std::string_view title;
  int title_fg = 0;
  int title_bg = 0;
};

void BoxIt(Door& door, const BoxSpec& box);

}  // namespace vestibar
