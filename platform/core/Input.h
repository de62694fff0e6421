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
constexpr int kKeyF1 = 257;  // F1 to F25 follow on: kKeyF1 + n - 1
constexpr int kKeyLeft = 356;
constexpr int kKeyUp = 357;
constexpr int kKeyRight = 358;
constexpr int kKeyDown = 359;
constexpr int kKeyPageUp = 360;
constexpr int kKeyPageDown = 361;
constexpr int kKeyHome = 362;
constexpr int kKeyEnd = 363;
constexpr int kKeyInsert = 364;
constexpr int kKeyShift = 0x1 | 0x1000;
constexpr int kKeyControl = 0x2 | 0x1000;
constexpr int kKeyAlt = 0x4 | 0x1000;
constexpr int kKeySuper = 0x8 | 0x1000;

void mouseMoved(float x, float y);  // becomes a drag while a button is held
void mousePressed(float x, float y, int button);
void mouseReleased(float x, float y, int button);

// A key is held from its press to its release, counted by the physical key that went down: its
// release carries the code its press carried, whatever the modifiers did in between. A press of a
// key already held is a repeat: announced again with the same code, marked as a repeat. Code 0 is a key with
// no code of its own: held, and so counted by anyKeyPressed, but not announced.
void physicalKeyPressed(int physicalKey, int key);
void physicalKeyReleased(int physicalKey);
// A key known only by its code, as tests and synthetic input give it.
void keyPressed(int key);
void keyReleased(int key);
// Releases every key held, announcing each release.
void releaseAllKeys();

float mouseX();
float mouseY();
bool anyKeyPressed();
bool isKeyPressed(int key);
bool isPhysicalKeyPressed(int physicalKey);
bool anyButtonPressed();
void reset();

}  // namespace input

}  // namespace platform
