/*
 * Shows or hides the current window's pointer and opens web addresses, through a replacement
 * opener if one is set and a spawned xdg-open otherwise. The pointer flags, the opener and the
 * child pids live in the shared platform state, so the flags change even when no window is open.
 */
#include "platform/window/System.h"

#include <GLFW/glfw3.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/PlatformState.h"
#include "platform/window/Window.h"

extern char** environ;

namespace platform {
namespace {

SystemState& systemState() {
  return state().system;
}

void reapChildren() {
  std::vector<pid_t>& children = systemState().children;
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    // Zero means still running; the pid (ended) or -1 (nothing left to wait for) both drop the
    // entry.
    if (waitpid(*it, &status, WNOHANG) != 0) {
      it = children.erase(it);
    } else {
      ++it;
    }
  }
}

void spawnXdgOpen(const std::string& url) {
  // Ended children are collected only here, so the last one stays a zombie until the next address
  // is spawned.
  reapChildren();
  // An argument vector, never a shell: the address cannot become a command.
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    logError("System", "cannot open \"" + url + "\" with xdg-open: " + std::strerror(rc));
    return;
  }
  systemState().children.push_back(pid);
}

}  // namespace

void showCursor() {
  if (systemState().cursorAlwaysHidden) return;
  systemState().cursorHidden = false;
  if (GLFWwindow* w = currentWindow()) glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

void hideCursor() {
  systemState().cursorHidden = true;
  if (GLFWwindow* w = currentWindow()) glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}

bool cursorHidden() {
  return systemState().cursorHidden;
}

void setCursorAlwaysHidden(bool hidden) {
  // Set before the calls below: showCursor returns early while this flag is still true.
  systemState().cursorAlwaysHidden = hidden;
  if (hidden) {
    hideCursor();
  } else {
    showCursor();
  }
}

void openUrl(const std::string& url) {
  if (const auto& opener = systemState().urlOpener) {
    opener(url);
    return;
  }
  spawnXdgOpen(url);
}

void setUrlOpener(std::function<void(const std::string&)> opener) {
  systemState().urlOpener = std::move(opener);
}

}  // namespace platform
