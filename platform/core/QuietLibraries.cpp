#include "platform/core/QuietLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace platform {
namespace {

// Read on whatever thread JACK reports from.
std::atomic<bool> jackErrorsSwallowed{false};

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}
void jackErrorToConsole(const char* message) {
  if (jackErrorsSwallowed.load()) return;
  std::fprintf(stderr, "%s\n", message);
}
void jackInfoToConsole(const char* message) {
  if (jackErrorsSwallowed.load()) return;
  std::fprintf(stdout, "%s\n", message);
}

}  // namespace

void swallowJackErrors(bool swallow) {
  jackErrorsSwallowed.store(swallow);
  if (!swallow) return;
  jack_set_error_function(jackErrorToConsole);
  jack_set_info_function(jackInfoToConsole);
}

QuietLibraries::QuietLibraries() : savedCerr_(std::cerr.rdbuf(swallowed_.rdbuf())) {
  snd_lib_error_set_handler(silentAlsa);
  jack_set_error_function(silentJack);
  jack_set_info_function(silentJack);
}

QuietLibraries::~QuietLibraries() {
  std::cerr.rdbuf(savedCerr_);
  snd_lib_error_set_handler(nullptr);
  jack_set_error_function(jackErrorToConsole);
  jack_set_info_function(jackInfoToConsole);
}

}  // namespace platform
