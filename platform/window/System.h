#pragma once

#include <functional>
#include <string>

namespace platform {

void showCursor();
void hideCursor();
bool cursorHidden();
// An installation hides the pointer for good: showCursor then leaves it hidden.
void setCursorAlwaysHidden(bool hidden);

// Opens a web address in the desktop's browser (xdg-open, started without a shell).
void openUrl(const std::string& url);
// Tests replace the opener to see what would be opened; an empty one restores xdg-open.
void setUrlOpener(std::function<void(const std::string&)> opener);

}  // namespace platform
