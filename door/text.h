// Small text helpers the door reads its files and command line with.
#pragma once

#include <string>
#include <string_view>

namespace vestibar {

// ASCII letters in upper case; every other byte as it is.
std::string Upper(std::string_view text);
// The text without its leading and trailing blanks (tabs stay).
std::string StripSpaces(std::string_view text);
// Up to `count` characters from `from` (0-based); nothing past the end.
std::string Mid(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos);

}  // namespace vestibar
