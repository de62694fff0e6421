#pragma once

namespace platform {

// The one door for pointer and key input: the window feeds it, tests call it
// directly. It tracks held buttons and keys and notifies the core events.
namespace input {

// Key codes: printable keys are their character; the rest use these values.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyDelete = 127;
constexpr int kKeyLeft = 356;
constexpr int kKeyUp = 357;
constexpr int kKeyRight = 358;
constexpr int kKeyDown = 359;
constexpr int kKeyShift = 0x1 | 0x1000;
constexpr int kKeyControl = 0x2 | 0x1000;
constexpr int kKeyAlt = 0x4 | 0x1000;

void mouseMoved(float x, float y);     // becomes a drag while a button is held
void mousePressed(float x, float y, int button);
void mouseReleased(float x, float y, int button);
void keyPressed(int key);
void keyReleased(int key);

float mouseX();
float mouseY();
bool anyKeyPressed();
bool isKeyPressed(int key);
bool anyButtonPressed();
void reset();

}  // namespace input

}  // namespace platform
