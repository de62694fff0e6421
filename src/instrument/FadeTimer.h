#pragma once

#include "platform/core/Clock.h"

// A clock-driven ramp between 0 and 1. It keeps only the moment its current ramp
// is taken to have begun, so reversing it mid-way continues from the value reached.
struct FadeTimer {
  double startTime = 0.0;  // seconds on the program clock; 0 or less: never started
  double fadeInDuration = 0.0;
  double fadeOutDuration = 0.0;
  bool fadingIn = true;

  void setDurations(double fadeIn, double fadeOut) {
    fadeInDuration = fadeIn;
    fadeOutDuration = fadeOut;
  }

  void fadeIn() {
    // A rise under way already runs to 1; re-anchoring it on every call would let rounding put
    // the end just out of reach once the value is clamped at 1.
    if (fadingIn && startTime > 0.0) return;
    const double t = now();
    const double v = getValue();
    startTime = t - v * fadeInDuration;
    fadingIn = true;
  }

  void fadeOut() {
    const double t = now();
    const double v = getValue();
    startTime = t - (1.0 - v) * fadeOutDuration;
    fadingIn = false;
  }

  double getValue() const {
    if (!(startTime > 0.0)) return 0.0;
    const double raw = rawValue();
    if (raw < 0.0) return 0.0;
    return raw < 1.0 ? raw : 1.0;
  }

  bool isFadedIn() const { return startTime > 0.0 && rawValue() >= 1.0; }

 private:
  // The clock is read as single precision, then widened, as every timer of the program does.
  static double now() { return static_cast<double>(platform::getElapsedTimef()); }

  double rawValue() const {
    const double e = now() - startTime;
    return fadingIn ? e / fadeInDuration : 1.0 - e / fadeOutDuration;
  }
};
