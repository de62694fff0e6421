#include <cstring>
#include <string>

#include "platform/core/Log.h"
#include "platform/sound/DeviceStream.h"

// The output on PulseAudio or ALSA through RtAudio, in blocks of the size we chose.

namespace platform {

using namespace servers;

int SoundDevice::Stream::rtAudioCallback(void* out, void*, unsigned frames, double, unsigned, void* arg) {
  auto* s = static_cast<Stream*>(arg);
  if (s->failed.load()) {
    // Left running, RtAudio would hand blocks to the dead output as fast as it can; 2 aborts it.
    std::memset(out, 0, sizeof(float) * 2 * frames);
    return 2;
  }
  s->link->run(static_cast<float*>(out), frames);
  return 0;
}

void SoundDevice::Stream::rtAudioError(RtAudioError::Type type, const std::string& text) {
  Stream* s = rtAudioOpen.load();
  if (!s) return;
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) {
    // ALSA's warnings are underruns, which it recovers from; PulseAudio's is a write that failed,
    // since a write waits for room: the server, or our stream on it, is gone.
    if (!s->pulse) return;
    s->failed.store(true);
    s->link->markLost("PulseAudio stopped taking the sound (its server went away or closed the stream)");
    return;
  }
  s->failed.store(true);
  s->link->markLost(text.c_str());
}

bool SoundDevice::tryOpenRtAudio(Api api, const std::string& clientName, std::string& reason) {
  const RtAudio::Api rtApi = api == Api::Pulse ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA;
  const std::string apiName = api == Api::Pulse ? "PulseAudio" : "ALSA";
  auto stream = std::make_unique<Stream>();
  stream->link = link_;
  stream->pulse = api == Api::Pulse;
  reason = apiName + " has no output to open";
  try {
    // Asked for by name, PulseAudio is asked first: RtAudio cannot tell a server that is not there.
    if (api == Api::Pulse && (!choice_.api.empty() || !choice_.device.empty())) {
      std::string why;
      const std::vector<PulseSink> sinks = pulseSinks(why);
      if (!why.empty()) {
        reason = why;
        return false;
      }
      if (!choice_.device.empty()) {
        if (std::none_of(sinks.begin(), sinks.end(),
                         [&](const PulseSink& s) { return s.name == choice_.device; })) {
          reason = "PulseAudio has no sink \"" + choice_.device + "\"";
          return false;
        }
        // RtAudio opens PulseAudio's default output, which this names.
        setenv("PULSE_SINK", choice_.device.c_str(), 1);
      }
    }
    stream->audio = std::make_unique<RtAudio>(rtApi);
    if (stream->audio->getCurrentApi() != rtApi) {
      reason = "no " + apiName + " support";
      return false;
    }
    stream->audio->showWarnings(false);
    if (stream->audio->getDeviceCount() == 0) return false;
    RtAudio::StreamParameters output;
    output.nChannels = 2;
    output.deviceId = stream->audio->getDefaultOutputDevice();
    if (api == Api::Alsa && !choice_.device.empty()) {
      const unsigned count = stream->audio->getDeviceCount();
      output.deviceId = count;
      for (unsigned i = 0; i < count; ++i) {
        if (stream->audio->getDeviceInfo(i).name == choice_.device) output.deviceId = i;
      }
      if (output.deviceId == count) {
        reason = "ALSA has no output \"" + choice_.device + "\"";
        return false;
      }
    }
    const RtAudio::DeviceInfo device = stream->audio->getDeviceInfo(output.deviceId);
    if (!device.probed || device.outputChannels < 2) return false;

    // PulseAudio takes the rate it is given; a card takes ours when it can.
    unsigned rate = kPreferredRate;
    unsigned frames = static_cast<unsigned>(rate * kBlockSeconds);
    RtAudio::StreamOptions options;
    options.streamName = clientName;
    options.numberOfBuffers = kBlocksAhead;
    if (api == Api::Alsa && choice_.device.empty()) options.flags |= RTAUDIO_ALSA_USE_DEFAULT;
    stream->audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, &Stream::rtAudioCallback,
                              stream.get(), &options, &Stream::rtAudioError);
    rate_ = stream->audio->getStreamSampleRate();
    period_ = frames;
    latencySeconds_ = rate_ > 0 ? static_cast<double>(stream->audio->getStreamLatency()) / rate_ : 0.0;
  } catch (const std::exception& e) {
    reason = apiName + ": " + e.what();
    return false;
  }
  Stream::rtAudioOpen.store(stream.get());
  stream_ = std::move(stream);
  api_ = api;
  return true;
}

}  // namespace platform
