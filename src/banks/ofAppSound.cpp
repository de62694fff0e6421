// The octave sound banks and the colour-driven playback with its crossfade.
#include <algorithm>
#include <iostream>

#include "platform/core/Log.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"

using platform::mapLinear;

namespace {

constexpr double kCrossfadeSeconds = 0.5;
constexpr double kLoadIndicationSeconds = 3.0;

}  // namespace

void ofApp::setupSoundBank() {
  const std::string folder = playerFiles.soundsFolder().empty() ? "audio/" : playerFiles.soundsFolder();
  audioDir.open(folder);
  std::cout << "audio.getAbsolutePath(): " << platform::printableText(audioDir.getAbsolutePath())
            << std::endl;
  audioDir.listDir(folder);
  // The player's own folder may hold pictures, notes and the like beside the sounds; they would take
  // the sounds' places. The data folder's is listed as it is.
  if (!playerFiles.soundsFolder().empty()) {
    const std::size_t left =
        audioDir.keepOnly([](const std::string& path) { return platform::hasSoundFileExtension(path); });
    if (left > 0) {
      platform::logWarning("ofApp", "\"" + folder + "\": " + std::to_string(left) +
                                        (left == 1 ? " entry is" : " entries are") +
                                        " not named as a sound file and left out");
    }
  }
  audioDir.sort();
  // Every bank slot gets a player even when the folder holds fewer files, so playback can address
  // all 8 x 14 of them; the ones without a file are never loaded and stay silent.
  const std::size_t found = audioDir.size();
  const std::size_t needed = kBankPlayers;
  soundPlayers.resize(std::max(found, needed));
  if (found > needed) {
    platform::logWarning("ofApp", "\"" + folder + "\" holds " + std::to_string(found) +
                                      " sounds: the first " + std::to_string(needed) +
                                      " are played, the other " + std::to_string(found - needed) +
                                      " are not used");
  }
  if (found < needed) {
    platform::logWarning("ofApp", "\"" + folder + "\" holds " + std::to_string(found) + " entries, " +
                                      std::to_string(needed) + " are needed for " +
                                      std::to_string(kOctaveBanks) + " banks of " +
                                      std::to_string(kSoundsPerBank) + ": the sounds past entry " +
                                      std::to_string(found) + " stay silent");
  }
}

void ofApp::prepareSoundPlayer(int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= soundPlayers.size()) return;
  platform::SoundPlayer& player = soundPlayers[n];
  // Decoded off the frame loop: a long file must not hold the window still.
  if (static_cast<std::size_t>(n) < audioDir.size()) player.loadInBackground(audioDir.getPath(n));
  player.setVolume(0.75f);
  player.setMultiPlay(false);
  player.setLoop(true);
  player.setSpeed(1.0f);
  player.setPan(0.5f);
}

void ofApp::loadOctaveBank(int bank) {
  for (int i = 0; i < kSoundsPerBank; ++i) prepareSoundPlayer(bank * kSoundsPerBank + i);
}

void ofApp::updateActiveOctaves() {
  anyOctaveActive = std::any_of(octaveStates.begin(), octaveStates.end(), [](int s) { return s == 1; });
}

void ofApp::loadNewOctaveBanks() {
  for (int b = 0; b < kOctaveBanks; ++b) {
    if (octaveStates[b] != 1 || octavesLoaded[b] != 0 || octavesDecoding[b]) continue;
    std::cout << "loading sound files for new octaves" << std::endl;
    octaveLoadRequest = true;
    loadOctaveBank(b);
    octavesDecoding[b] = true;
    noteDecodedBank(b);  // files decoded before, or known not to load, need no wait
  }

  if (octaveLoadRequest) {
    octaveLoadFade.setDurations(kLoadIndicationSeconds, kLoadIndicationSeconds);
    octaveLoadFade.fadeIn();
    octaveLoading = true;
    if (octaveLoadFade.isFadedIn()) {
      octaveLoadFade.fadeOut();
      octaveLoading = false;
      octaveLoadRequest = false;
    }
  }
}

void ofApp::noteDecodedBanks() {
  for (int b = 0; b < kOctaveBanks; ++b) noteDecodedBank(b);
}

void ofApp::noteDecodedBank(int b) {
  if (!octavesDecoding[b]) return;
  const std::size_t first = static_cast<std::size_t>(b) * kSoundsPerBank;
  for (std::size_t n = first; n < first + kSoundsPerBank && n < soundPlayers.size(); ++n) {
    if (soundPlayers[n].isDecoding()) return;
  }
  // One attempt: a file that is missing or cannot be read has been reported, and loading the bank
  // again would stop its sounds each time. The bank plays what it has; the line says the bank is
  // loaded only when its last file is.
  octavesDecoding[b] = false;
  octavesLoaded[b] = 1;
  if (soundPlayers[first + kSoundsPerBank - 1].isLoaded()) {
    std::cout << "octavesLoaded[" << b << "]: " << octavesLoaded[b] << std::endl;
  }
}

void ofApp::matchReferenceColour() {
  const MatchTolerances tolerances{hueTolerance, saturationTolerance, brightnessTolerance};
  colourIndex = findReferenceColour(referenceColours, tolerances, hueDegrees, matchSaturation,
                                    brightnessPercent, colourIndex);
}

void ofApp::playOrSilence() {
  if (soundReady) {
    loadNewOctaveBanks();
    matchReferenceColour();
    updatePlayback();
  } else {
    platform::SoundSystem::instance().stopAll();
  }
}

void ofApp::updatePlayback() {
  // The painting's width as shown, which MIDI's pan controller spans too.
  const float width = static_cast<float>(kPaintingWidth);
  const float margin = static_cast<float>(edgeMargin);
  soundPan = mapLinear(static_cast<float>(scanX), margin, width - margin, -1.0f, 1.0f);

  if (colourIndex != previousColourIndex || forceSoundSwitch) {
    crossfadeRunning = true;
    forceSoundSwitch = false;
    switchSounds();
  }
  updateCrossfade();

  previousTargetVolume = targetVolume;
  previousColourIndex = colourIndex;
}

void ofApp::switchSounds() {
  const int c = colourIndex;
  const int p = previousColourIndex;
  // Levels are left to the crossfade step, which runs next in this frame: the previous sound joins
  // those falling from the level they have, a new one rises from silence. The same sound started
  // again (a bank switched on or off, a preset) starts at its level: the instance it replaces fades
  // out under it in a few milliseconds, so the banks that stay on keep their level.
  if (c != p && std::find(outgoingSounds.begin(), outgoingSounds.end(), p) == outgoingSounds.end()) {
    outgoingSounds.push_back(p);
  }
  outgoingSounds.erase(std::remove(outgoingSounds.begin(), outgoingSounds.end(), c), outgoingSounds.end());
  incomingTargetVolume = targetVolume;
  for (int b = 0; b < kOctaveBanks; ++b) {
    platform::SoundPlayer& incoming = soundPlayers[c + kSoundsPerBank * b];
    if (octaveStates[b] == 0) {
      incoming.stop();
    } else if (octaveStates[b] == 1) {
      // At its level and in its place before it starts, so it is never heard at the old ones.
      incoming.setVolume(c == p ? targetVolume : 0.0f);
      incoming.setPan(soundPan);
      incoming.play();
    }
  }
}

void ofApp::updateCrossfade() {
  if (crossfadeRunning) {
    crossfade.setDurations(kCrossfadeSeconds, kCrossfadeSeconds);
    crossfade.fadeIn();
    const float v = static_cast<float>(crossfade.getValue());
    if (v < 1.0f) {
      outgoingVolume = mapLinear(1.0f - v, 1.0f, 0.0f, previousTargetVolume, 0.0f);
      incomingVolume = v * targetVolume;
      // The sound layer draws each line between frames; every frame aims it at the crossfade's end
      // again, so the levels follow the crossfade's own clock. A switch during a running crossfade
      // does not prolong it: what rises or falls then arrives in the time left.
      const double remaining = (1.0 - v) * kCrossfadeSeconds;
      for (int b = 0; b < kOctaveBanks; ++b) {
        if (octaveStates[b] != 1) continue;
        soundPlayers[colourIndex + kSoundsPerBank * b].setVolume(incomingTargetVolume, remaining);
        for (int i : outgoingSounds) soundPlayers[i + kSoundsPerBank * b].setVolume(0.0f, remaining);
      }
    }
    if (!crossfade.isFadedIn()) return;
    crossfade.fadeOut();
    outgoingVolume = 0.0f;
    incomingVolume = targetVolume;
    crossfadeRunning = false;
    outgoingSounds.clear();
    // Already there, unless the crossfade had no time left to rise in.
    for (int b = 0; b < kOctaveBanks; ++b) {
      if (octaveStates[b] == 1)
        soundPlayers[colourIndex + kSoundsPerBank * b].setVolume(incomingTargetVolume);
    }
  }

  // Every sound but the current one, in every bank; the outgoing ones are silent by now.
  for (int i = 0; i < kSoundsPerBank; ++i) {
    if (i == colourIndex) continue;
    for (int b = 0; b < kOctaveBanks; ++b) soundPlayers[i + kSoundsPerBank * b].stop();
  }
}
