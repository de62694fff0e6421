#pragma once

namespace platform {

// The one door for pointer and key input: the window feeds it, tests call it
// directly. It tracks held buttons and keys and notifies the core events.
namespace input {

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
