#pragma once

#include <string>
#include <vector>

namespace platform {

std::string toString(int value);
// A range of whole numbers as the program names it to the player: "0 to 7".
std::string rangeText(long low, long high);
// Like atoi: leading blanks and a sign allowed, 0 when the text does not begin with a number.
int toInt(const std::string& text);
float toFloat(const std::string& text);
std::vector<std::string> splitString(const std::string& text, const std::string& delimiter);
// Rounds to two decimals first (half away from zero), then prints exactly `decimals` digits.
std::string formatReadout(float value, int decimals);
// Text from a file made safe to print on a terminal: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 become \xNN; the rest, other scripts included, is kept.
std::string printableText(const std::string& text);

}  // namespace platform
