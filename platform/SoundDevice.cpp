#include "platform/SoundDevice.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtaudio/RtAudio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/QuietLibraries.h"

namespace platform {

struct SoundDevice::Stream {
  std::unique_ptr<RtAudio> audio;
};

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice() {
  close();
}

std::string SoundDevice::apiName() const {
  switch (api_) {
    case Api::Jack:
      return "jack";
    case Api::Pulse:
      return "pulse";
    case Api::Alsa:
      return "alsa";
    case Api::None:
      break;
  }
  return "none";
}

void SoundDevice::open(const std::string& clientName) {
  close();
  QuietLibraries quiet;
  for (Api api : {Api::Jack, Api::Pulse, Api::Alsa}) {
    if (tryOpen(api, clientName)) return;
  }
  api_ = Api::None;
  rate_ = kPreferredRate;
  period_ = static_cast<std::size_t>(kPreferredRate * kBlockSeconds);
  latencySeconds_ = 0.0;
}

bool SoundDevice::tryOpen(Api api, const std::string& clientName) {
  const RtAudio::Api rtApi = api == Api::Jack    ? RtAudio::UNIX_JACK
                             : api == Api::Pulse ? RtAudio::LINUX_PULSE
                                                 : RtAudio::LINUX_ALSA;
  auto stream = std::make_unique<Stream>();
  try {
    stream->audio = std::make_unique<RtAudio>(rtApi);
    if (stream->audio->getCurrentApi() != rtApi) return false;
    stream->audio->showWarnings(false);
    const unsigned count = stream->audio->getDeviceCount();
    if (count == 0) return false;

    // For JACK the default is the client that registered ports first: the server's own playback
    // ports, which a listener hears. Every look at a JACK device opens a client, which takes a while
    // on a busy machine, so only this one is looked at.
    RtAudio::StreamParameters output;
    output.nChannels = 2;
    output.deviceId = stream->audio->getDefaultOutputDevice();
    const RtAudio::DeviceInfo device = stream->audio->getDeviceInfo(output.deviceId);
    if (!device.probed || device.outputChannels < 2) return false;

    // JACK and PulseAudio take the rate they run at; a card takes ours when it can.
    unsigned rate = kPreferredRate;
    if (api == Api::Jack && device.preferredSampleRate != 0) rate = device.preferredSampleRate;
    unsigned frames = static_cast<unsigned>(rate * kBlockSeconds);
    RtAudio::StreamOptions options;
    options.streamName = clientName;
    options.numberOfBuffers = kBlocksAhead;
    if (api == Api::Alsa) options.flags |= RTAUDIO_ALSA_USE_DEFAULT;
    stream->audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, &SoundDevice::callback, this,
                              &options);
    rate_ = stream->audio->getStreamSampleRate();
    period_ = frames;
    latencySeconds_ = rate_ > 0 ? static_cast<double>(stream->audio->getStreamLatency()) / rate_ : 0.0;
  } catch (const std::exception&) {
    return false;
  }
  stream_ = std::move(stream);
  api_ = api;
  return true;
}

void SoundDevice::start(Render render) {
  render_ = std::move(render);
  if (stream_) {
    try {
      QuietLibraries quiet;
      stream_->audio->startStream();
      return;
    } catch (const std::exception&) {
      // An output that opened but will not run is no output; the clock takes over.
      stream_.reset();
      api_ = Api::None;
      rate_ = kPreferredRate;
      period_ = static_cast<std::size_t>(kPreferredRate * kBlockSeconds);
      latencySeconds_ = 0.0;
    }
  }
  clockRunning_ = true;
  clock_ = std::thread([this] { runClock(); });
}

void SoundDevice::close() {
  if (stream_) {
    try {
      if (stream_->audio->isStreamRunning()) stream_->audio->stopStream();
      if (stream_->audio->isStreamOpen()) stream_->audio->closeStream();
    } catch (const std::exception&) {
    }
    stream_.reset();
  }
  if (clock_.joinable()) {
    clockRunning_ = false;
    clock_.join();
  }
  render_ = nullptr;
  api_ = Api::None;
}

int SoundDevice::callback(void* out, void*, unsigned frames, double, unsigned, void* self) {
  auto* device = static_cast<SoundDevice*>(self);
  float* stereo = static_cast<float*>(out);
  if (device->render_) {
    device->render_(stereo, frames);
  } else {
    std::memset(stereo, 0, sizeof(float) * 2 * frames);
  }
  return 0;
}

void SoundDevice::runClock() {
  using Clock = std::chrono::steady_clock;
  const std::size_t frames = period_;
  const auto blockTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate_));
  std::vector<float> block(frames * 2);
  auto next = Clock::now();
  while (clockRunning_) {
    render_(block.data(), frames);
    next += blockTime;
    const auto now = Clock::now();
    // A machine that stalled for a while does not make up for it in a burst.
    if (now - next > std::chrono::milliseconds(100)) next = now;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace platform
