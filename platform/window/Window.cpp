// Sections, in order: GLFW's callbacks, the icon and the close signals; the runner's listeners; its
// start; the frame loop (a frame, the input taken as it comes, the wait for the next); its end; the
// window's size and full screen; reading pixels back; the free functions the rest of the program
// calls (waking the loop, running the application, sizes, the GL context).

#include "platform/window/Window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/PlatformState.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "platform/window/Memory.h"
#include "platform/window/System.h"

namespace platform {
namespace {

// Process-wide by nature: a signal handler can reach nothing else safely, and GL objects made in one
// context may outlive their owner, so generations never repeat within the process.
volatile std::sig_atomic_t closeSignal = 0;
int lastContextGeneration = 0;
// Reached from threads that cannot safely read the owner (a MIDI input's, in real time): a
// semaphore, made once, posted only while a loop's waker thread takes it.
sem_t wakeSemaphore;
std::atomic<bool> wakeOpen{false};

// How close to the display's refresh a frame begins when swaps wait for it: enough for the frame's
// work to finish before the refresh, so the swap holds input back for about this margin only.
constexpr double kSwapMarginSeconds = 0.002;
// A swap that takes this long waited for the display.
constexpr double kBlockingSwapSeconds = 0.001;

// GLFW takes the icon as RGBA rows, top row first.
void setIcon(GLFWwindow* window, const std::string& file) {
  // A data folder of the player's own, made before there was an icon, opens the window without.
  BoundedFile probe;  // a FIFO in the icon's place must not hold the start
  if (!probe.open(toDataPath(file), fileKinds::kPicture)) return;
  Image icon;
  if (!icon.load(file)) return;  // the load has said why
  std::vector<unsigned char> rgba(static_cast<std::size_t>(icon.getWidth()) * icon.getHeight() * 4);
  std::size_t i = 0;
  for (int y = 0; y < icon.getHeight(); ++y) {
    for (int x = 0; x < icon.getWidth(); ++x) {
      const Colour c = icon.getColor(x, y);
      rgba[i++] = c.r;
      rgba[i++] = c.g;
      rgba[i++] = c.b;
      rgba[i++] = c.a;
    }
  }
  const GLFWimage image{icon.getWidth(), icon.getHeight(), rgba.data()};
  glfwSetWindowIcon(window, 1, &image);
}

WindowState& windowState() {
  return state().window;
}

// Set while the window opens and the application sets up: no frame reads closeSignal then, and a
// setup can take seconds, so a close signal ends the program at once, as it would have before the
// handlers were installed. Nothing is saved then: setup may not have read whole what exit writes.
volatile std::sig_atomic_t startingUp = 0;

void onCloseSignal(int signal) {
  if (startingUp) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  closeSignal = 1;
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Closing the terminal the program was started from ends it as a close does, so the presets are
  // saved; started under nohup, it keeps running as asked.
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
}

// Keys with a code of their own that is not their character.
struct NamedKey {
  int glfwKey;
  int code;
};
constexpr NamedKey kNamedKeys[] = {
    {GLFW_KEY_BACKSPACE, input::kKeyBackspace},
    {GLFW_KEY_TAB, input::kKeyTab},
    {GLFW_KEY_ENTER, input::kKeyReturn},
    {GLFW_KEY_KP_ENTER, input::kKeyReturn},
    {GLFW_KEY_ESCAPE, input::kKeyEscape},
    {GLFW_KEY_DELETE, input::kKeyDelete},
    {GLFW_KEY_LEFT, input::kKeyLeft},
    {GLFW_KEY_UP, input::kKeyUp},
    {GLFW_KEY_RIGHT, input::kKeyRight},
    {GLFW_KEY_DOWN, input::kKeyDown},
    {GLFW_KEY_PAGE_UP, input::kKeyPageUp},
    {GLFW_KEY_PAGE_DOWN, input::kKeyPageDown},
    {GLFW_KEY_HOME, input::kKeyHome},
    {GLFW_KEY_END, input::kKeyEnd},
    {GLFW_KEY_INSERT, input::kKeyInsert},
    {GLFW_KEY_LEFT_SHIFT, input::kKeyShift},
    {GLFW_KEY_RIGHT_SHIFT, input::kKeyShift},
    {GLFW_KEY_LEFT_CONTROL, input::kKeyControl},
    {GLFW_KEY_RIGHT_CONTROL, input::kKeyControl},
    {GLFW_KEY_LEFT_ALT, input::kKeyAlt},
    {GLFW_KEY_RIGHT_ALT, input::kKeyAlt},
    {GLFW_KEY_LEFT_SUPER, input::kKeySuper},
    {GLFW_KEY_RIGHT_SUPER, input::kKeySuper},
    {GLFW_KEY_KP_DECIMAL, '.'},
    {GLFW_KEY_KP_DIVIDE, '/'},
    {GLFW_KEY_KP_MULTIPLY, '*'},
    {GLFW_KEY_KP_SUBTRACT, '-'},
    {GLFW_KEY_KP_ADD, '+'},
    {GLFW_KEY_KP_EQUAL, '='},
};

int translateKey(int key, int mods) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.glfwKey == key) return named.code;
  }
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    return (mods & GLFW_MOD_SHIFT) ? key : key - GLFW_KEY_A + 'a';
  }
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return input::kKeyF1 + (key - GLFW_KEY_F1);
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return '0' + (key - GLFW_KEY_KP_0);
  if (key >= 32 && key < 127) return key;
  return 0;
}

constexpr int kFullScreenKey = input::kKeyF1 + 10;

// Keys GLFW has no name for are told apart by their scan codes, above every GLFW key code.
constexpr int kUnnamedKeys = 0x10000;

Point pointerInComposition(GLFWwindow* window) {
  double x = 0, y = 0;
  if (window != nullptr) glfwGetCursorPos(window, &x, &y);
  return windowToComposition(static_cast<float>(x), static_cast<float>(y));
}

void onCursor(GLFWwindow*, double x, double y) {
  const Point p = windowToComposition(static_cast<float>(x), static_cast<float>(y));
  input::mouseMoved(p.x, p.y);
}

void onButton(GLFWwindow* window, int button, int action, int) {
  const Point p = pointerInComposition(window);
  if (action == GLFW_PRESS) input::mousePressed(p.x, p.y, button);
  if (action == GLFW_RELEASE) input::mouseReleased(p.x, p.y, button);
}

// Releases never come to a window that has lost the focus, so every key held counts as released.
void onFocus(GLFWwindow*, int focused) {
  if (!focused) input::releaseAllKeys();
}

// The composition keeps its size; the window's new size only changes how it is shown.
void onResize(GLFWwindow*, int w, int h) {
  windowState().windowWidth = w;
  windowState().windowHeight = h;
  ResizeEventArgs args{w, h};
  events().windowResized.notify(args);
}

void onFramebufferResize(GLFWwindow*, int w, int h) {
  windowState().framebufferWidth = w;
  windowState().framebufferHeight = h;
}

// The monitor whose area holds the pointer, else the primary one.
GLFWmonitor* monitorUnderPointer(GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  double cx = 0, cy = 0;
  int wx = 0, wy = 0;
  glfwGetCursorPos(window, &cx, &cy);
  glfwGetWindowPos(window, &wx, &wy);
  const double x = wx + cx, y = wy + cy;
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode && x >= mx && x < mx + mode->width && y >= my && y < my + mode->height) return monitors[i];
  }
  return glfwGetPrimaryMonitor();
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Held keys are counted by the physical key, so a key pressed with Shift and released after it is
// still released; repeats arrive as presses marked as repeats, at the desktop's rate. The window's
// own keys act once per press: the repeats of a key it took are dropped, as are those of a key held
// before the window had the focus.
void windowKeyCallback(GLFWwindow*, int key, int scancode, int action, int mods) {
  AppRunner* runner = windowState().activeRunner;
  const int physical = key != GLFW_KEY_UNKNOWN ? key : kUnnamedKeys + scancode;
  if (action == GLFW_REPEAT && !input::isPhysicalKeyPressed(physical)) return;
  if (runner && action == GLFW_PRESS && runner->windowKey(translateKey(key, mods))) return;
  if (action == GLFW_PRESS || action == GLFW_REPEAT)
    input::physicalKeyPressed(physical, translateKey(key, mods));
  if (action == GLFW_RELEASE) input::physicalKeyReleased(physical);
}

void windowDropCallback(GLFWwindow* window, int count, const char* paths[]) {
  DragInfo info;
  for (int i = 0; i < count; ++i) info.files.emplace_back(paths[i]);
  info.position = pointerInComposition(window);
  events().filesDropped.notify(info);
}

AppRunner::AppRunner(AppBase& app, WindowSettings settings) : app_(app), settings_(std::move(settings)) {}

AppRunner::~AppRunner() {
  finish();
}

void AppRunner::installListeners() {
  CoreEvents& e = events();
  AppBase& app = app_;
  auto track = [&app](const MouseEventArgs& a) {
    app.mouseX = static_cast<int>(a.x);
    app.mouseY = static_cast<int>(a.y);
  };
  listeners_ = {
      e.update.add([&app](NoArgs&) { app.update(); }, kPriorityApp),
      e.draw.add([&app](NoArgs&) { app.draw(); }, kPriorityApp),
      e.exit.add([&app](NoArgs&) { app.exit(); }, kPriorityApp),
      e.mouseMoved.add(
          [&app, track](MouseEventArgs& a) {
            track(a);
            app.mouseMoved(int(a.x), int(a.y));
          },
          kPriorityApp),
      e.mouseDragged.add(
          [&app, track](MouseEventArgs& a) {
            track(a);
            app.mouseDragged(int(a.x), int(a.y), a.button);
          },
          kPriorityApp),
      e.mousePressed.add(
          [&app, track](MouseEventArgs& a) {
            track(a);
            app.mousePressed(int(a.x), int(a.y), a.button);
          },
          kPriorityApp),
      e.mouseReleased.add(
          [&app, track](MouseEventArgs& a) {
            track(a);
            app.mouseReleased(int(a.x), int(a.y), a.button);
          },
          kPriorityApp),
      // The application hears a key once per press; what follows a held key asks isKeyPressed.
      e.keyPressed.add(
          [&app](KeyEventArgs& a) {
            if (!a.repeat) app.keyPressed(a.key);
          },
          kPriorityApp),
      e.keyReleased.add([&app](KeyEventArgs& a) { app.keyReleased(a.key); }, kPriorityApp),
      e.windowResized.add([&app](ResizeEventArgs& a) { app.windowResized(a.width, a.height); }, kPriorityApp),
      e.filesDropped.add([&app](DragInfo& d) { app.dragEvent(d); }, kPriorityApp),
  };
}

void AppRunner::removeListeners() {
  if (listeners_.empty()) return;
  CoreEvents& e = events();
  // Ids are unique across events, so removing each id from every event is exact.
  for (ListenerId id : listeners_) {
    e.update.remove(id), e.draw.remove(id), e.exit.remove(id);
    e.mouseMoved.remove(id), e.mouseDragged.remove(id), e.mousePressed.remove(id), e.mouseReleased.remove(id);
    e.keyPressed.remove(id), e.keyReleased.remove(id), e.windowResized.remove(id), e.filesDropped.remove(id);
  }
  listeners_.clear();
}

bool AppRunner::start() {
  if (started_) return window_ != nullptr;
  started_ = true;
  startingUp = 1;
  installSignalHandlers();
  // The program's clock starts just before the window opens, so setup's time counts.
  resetElapsedTimeCounter();
  const double startedSeconds = steadySeconds();
  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) {
    logError("Window", "no display: cannot open a window (is DISPLAY set to a running X server?)");
    finished_ = true;
    return false;
  }
  // Hints outlive the window they were given for; each window starts from GLFW's own.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_RESIZABLE, settings_.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, settings_.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  if (!settings_.className.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, settings_.className.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings_.className.c_str());
  }
  int openWidth = settings_.width, openHeight = settings_.height;
  int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor())
    glfwGetMonitorWorkarea(primary, &workX, &workY, &workWidth, &workHeight);
  if (workWidth > 0 && workHeight > 0 && (openWidth > workWidth || openHeight > workHeight)) {
    const Fit fit = fitInside(settings_.width, settings_.height, workWidth, workHeight);
    openWidth = fit.width;
    openHeight = fit.height;
  }
  window_ = glfwCreateWindow(openWidth, openHeight, settings_.title.c_str(), nullptr, nullptr);
  if (!window_) {
    logError("Window", "cannot create a " + std::to_string(settings_.width) + " x " +
                           std::to_string(settings_.height) + " OpenGL window");
    glfwTerminate();
    finished_ = true;
    return false;
  }
  glfwMakeContextCurrent(window_);
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) {
    logError("Window", "cannot load the OpenGL entry points");
    glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    finished_ = true;
    return false;
  }
  WindowState& made = windowState();
  made.contextGeneration = ++lastContextGeneration;
  made.contextAlive = true;
  made.activeRunner = this;
  made.activeWindow = window_;
  made.width = settings_.width;
  made.height = settings_.height;
  fitIntoWorkArea();
  readSizes();
  if (!settings_.iconFile.empty()) setIcon(window_, settings_.iconFile);
  glfwSwapInterval(1);
  glfwSetKeyCallback(window_, windowKeyCallback);
  glfwSetCursorPosCallback(window_, onCursor);
  glfwSetMouseButtonCallback(window_, onButton);
  glfwSetWindowSizeCallback(window_, onResize);
  glfwSetFramebufferSizeCallback(window_, onFramebufferResize);
  glfwSetWindowFocusCallback(window_, onFocus);
  glfwSetDropCallback(window_, windowDropCallback);
  input::reset();
  if (settings_.pointerHidden) setCursorAlwaysHidden(true);
  if (settings_.fullScreen) setFullScreen(true, settings_.monitor);
  installListeners();
  enableAlphaBlending();
  {
    const WindowState& shown = windowState();
    setupComposition(shown.width, shown.height, shown.framebufferWidth, shown.framebufferHeight);
    clearBackground(backgroundColour());
    if (app_.drawFirst()) {
      glfwSwapBuffers(window_);
      firstShownSeconds_ = steadySeconds() - startedSeconds;
    }
  }
  app_.setup();
  NoArgs none;
  events().setup.notify(none);
  startingUp = 0;
  lastFrameSeconds_ = steadySeconds();
  static const bool semaphoreMade = sem_init(&wakeSemaphore, 0, 0) == 0;
  if (semaphoreMade) {
    stopWaker_ = false;
    waker_ = std::thread([this] {
      // Waits a while at a time, so that it sees its stop even when another runner's thread took
      // the post meant for it.
      while (!stopWaker_.load()) {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100 * 1000 * 1000;
        if (until.tv_nsec >= 1000 * 1000 * 1000) {
          until.tv_nsec -= 1000 * 1000 * 1000;
          ++until.tv_sec;
        }
        if (sem_timedwait(&wakeSemaphore, &until) == 0 && !stopWaker_.load()) glfwPostEmptyEvent();
      }
    });
    wakeOpen = true;
  }
  return true;
}

bool AppRunner::frame() {
  if (!window_ || finished_) return false;
  const double workStarted = steadySeconds();
  glfwPollEvents();
  if (closeSignal) {
    closeSignal = 0;
    requestClose();
  }
  if (glfwWindowShouldClose(window_)) return false;

  if (!updatedEarly_) runUpdate();
  updatedEarly_ = false;
  NoArgs none;
  const WindowState& shown = windowState();
  setupComposition(shown.width, shown.height, shown.framebufferWidth, shown.framebufferHeight);
  clearBackground(backgroundColour());
  events().draw.notify(none);
  const double swapCalled = steadySeconds();
  glfwSwapBuffers(window_);
  ++frames_;
  waitForNextFrame(workStarted, swapCalled, steadySeconds());
  return !glfwWindowShouldClose(window_);
}

void AppRunner::runUpdate() {
  NoArgs none;
  events().update.notify(none);
}

void AppRunner::takeInput() {
  if (!window_ || finished_) return;
  glfwPollEvents();
  actOnInput();
}

// Each frame has one update: at its start, or earlier, as soon as input it acts on comes after the
// frame before was drawn. What comes after that update is acted on by the next frame's, so the
// stages run no more often than the frames are drawn.
void AppRunner::actOnInput() {
  if (updatedEarly_ || glfwWindowShouldClose(window_) || !app_.actsOnInputNow()) return;
  runUpdate();
  updatedEarly_ = true;
}

// Virtual displays return from the swap at once: the loop holds the pace the display would give.
// A display that makes the swap wait for its refresh would hold input back for as long, so the loop
// instead waits for input itself until the frame's work, begun just then, ends a margin before the
// next refresh, and the swap that follows waits for that margin only.
void AppRunner::waitForNextFrame(double workStarted, double swapCalled, double swapReturned) {
  const double work = swapCalled - workStarted;
  workSeconds_ = std::max(work, workSeconds_ * 0.95);
  swapBlocks_ = swapReturned - swapCalled > kBlockingSwapSeconds;
  if (swapBlocks_ && lastSwapReturned_ > 0.0) {
    const double interval = swapReturned - lastSwapReturned_;
    // A missed refresh shows as twice the interval; it does not count.
    if (interval > 0.002 && interval < 0.1 && (refreshSeconds_ == 0.0 || interval < 1.5 * refreshSeconds_))
      refreshSeconds_ = refreshSeconds_ == 0.0 ? interval : 0.9 * refreshSeconds_ + 0.1 * interval;
  }
  lastSwapReturned_ = swapReturned;

  double due = swapReturned;
  if (swapBlocks_ && refreshSeconds_ > 0.0) {
    due = swapReturned + refreshSeconds_ - workSeconds_ - kSwapMarginSeconds;
    lastFrameSeconds_ = swapReturned;
  } else if (settings_.frameRateCap > 0.0) {
    const double period = 1.0 / settings_.frameRateCap;
    due = lastFrameSeconds_ + period;
    lastFrameSeconds_ = std::max(due, swapReturned - period);
  }
  for (double left = due - steadySeconds(); left > 0.0; left = due - steadySeconds()) {
    glfwWaitEventsTimeout(left);
    if (closeSignal || glfwWindowShouldClose(window_)) break;
    actOnInput();
  }
}

void AppRunner::finish() {
  if (finished_ || !started_) return;
  finished_ = true;
  if (waker_.joinable()) {
    wakeOpen = false;
    stopWaker_ = true;
    sem_post(&wakeSemaphore);
    waker_.join();
  }
  NoArgs none;
  events().exit.notify(none);
  removeListeners();
  if (window_) {
    glfwDestroyWindow(window_);
    window_ = nullptr;
  }
  fullScreenMonitor_ = nullptr;
  WindowState& closed = windowState();
  closed.contextAlive = false;
  closed.activeWindow = nullptr;
  if (settings_.pointerHidden) setCursorAlwaysHidden(false);
  if (closed.activeRunner == this) closed.activeRunner = nullptr;
  // GLFW stays initialised: terminating closes the display, which unloads Mesa's driver with
  // allocations it never frees, and the leak checker can no longer tell whose they were.
}

int AppRunner::run() {
  fixAllocatorThresholds();
  if (!start()) return 1;
  while (frame()) {
  }
  finish();
  return 0;
}

void AppRunner::requestClose() {
  if (window_) glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

bool AppRunner::closeRequested() const {
  return window_ && glfwWindowShouldClose(window_);
}

// A window decorated by the desktop may still not fit: its frame is known only once it exists.
void AppRunner::fitIntoWorkArea() {
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  if (!primary) return;
  int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
  glfwGetMonitorWorkarea(primary, &workX, &workY, &workWidth, &workHeight);
  int left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
  int width = 0, height = 0;
  glfwGetWindowSize(window_, &width, &height);
  const int roomWidth = workWidth - left - right, roomHeight = workHeight - top - bottom;
  if (roomWidth <= 0 || roomHeight <= 0 || (width <= roomWidth && height <= roomHeight)) return;
  const Fit fit = fitInside(settings_.width, settings_.height, roomWidth, roomHeight);
  glfwSetWindowSize(window_, fit.width, fit.height);
}

void AppRunner::readSizes() {
  WindowState& sizes = windowState();
  glfwGetWindowSize(window_, &sizes.windowWidth, &sizes.windowHeight);
  glfwGetFramebufferSize(window_, &sizes.framebufferWidth, &sizes.framebufferHeight);
}

void AppRunner::setFullScreen(bool on, int monitor) {
  if (!window_ || on == fullScreen()) return;
  if (!on) {
    fullScreenMonitor_ = nullptr;
    glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedWidth_, windowedHeight_,
                         GLFW_DONT_CARE);
    readSizes();
    return;
  }
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* chosen = nullptr;
  if (monitor >= 0 && monitor < count) {
    chosen = monitors[monitor];
  } else {
    if (monitor >= 0)
      logWarning("Window", "there is no monitor " + std::to_string(monitor) + " (monitors 0 to " +
                               std::to_string(count - 1) + "): full screen on the one under the pointer");
    chosen = monitorUnderPointer(window_);
  }
  const GLFWvidmode* mode = chosen ? glfwGetVideoMode(chosen) : nullptr;
  if (!mode) {
    logWarning("Window", "no monitor to go full screen on: the window stays as it is");
    return;
  }
  glfwGetWindowPos(window_, &windowedX_, &windowedY_);
  glfwGetWindowSize(window_, &windowedWidth_, &windowedHeight_);
  fullScreenMonitor_ = chosen;
  // The monitor's own mode: the screen is not switched, only the window covers it.
  glfwSetWindowMonitor(window_, chosen, 0, 0, mode->width, mode->height, mode->refreshRate);
  readSizes();
}

bool AppRunner::windowKey(int key) {
  if (!settings_.fullScreenKeys) return false;
  if (key == kFullScreenKey) {
    setFullScreen(!fullScreen());
    return true;
  }
  if (key == input::kKeyEscape && fullScreen()) {
    setFullScreen(false);
    return true;
  }
  return false;
}

std::vector<std::uint8_t> AppRunner::readPixels(int x, int y, int width, int height) const {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  if (!window_ || width <= 0 || height <= 0) return rgba;
  // Swaps copy the back buffer to the screen and keep it (Mesa), so it still holds the last frame;
  // the front buffer of a window that others may cover cannot be trusted.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, windowState().framebufferHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
  // GL rows run bottom up.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int r = 0; r < height / 2; ++r) {
    std::swap_ranges(rgba.begin() + r * row, rgba.begin() + (r + 1) * row,
                     rgba.begin() + (height - 1 - r) * row);
  }
  return rgba;
}

void wakeFrameLoop() {
  if (wakeOpen.load(std::memory_order_acquire)) sem_post(&wakeSemaphore);
}

int runApp(AppBase& app, const WindowSettings& settings) {
  AppRunner runner(app, settings);
  return runner.run();
}

int getWindowWidth() {
  return windowState().width;
}
int getWindowHeight() {
  return windowState().height;
}
Point windowToComposition(float x, float y) {
  const WindowState& sizes = windowState();
  return fitInside(sizes.width, sizes.height, sizes.windowWidth, sizes.windowHeight).toComposition(x, y);
}
int glContextGeneration() {
  return windowState().contextGeneration;
}
bool glContextAlive() {
  return windowState().contextAlive;
}
GLFWwindow* currentWindow() {
  return windowState().activeWindow;
}

}  // namespace platform
