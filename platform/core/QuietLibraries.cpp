/*
 * Points std::cerr at a string buffer and gives ALSA and JACK handlers that print nothing.
 * Destruction puts std::cerr and ALSA's default handler back, while the JACK handlers stay.
 */
#include "platform/core/QuietLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <iostream>

namespace platform {
namespace {

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

}  // namespace

void keepJackQuiet() {
  // A static's initialiser runs once, even when several threads arrive together.
  static const bool set = [] {
    jack_set_error_function(silentJack);
    jack_set_info_function(silentJack);
    return true;
  }();
  (void)set;
}

QuietLibraries::QuietLibraries() : savedCerr_(std::cerr.rdbuf(swallowed_.rdbuf())) {
  keepJackQuiet();
  snd_lib_error_set_handler(silentAlsa);
}

QuietLibraries::~QuietLibraries() {
  std::cerr.rdbuf(savedCerr_);
  snd_lib_error_set_handler(nullptr);
}

}  // namespace platform
