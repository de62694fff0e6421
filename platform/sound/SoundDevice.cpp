#include "platform/sound/SoundDevice.h"

#include <jack/jack.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"

namespace platform {
namespace {

// A JACK period is at most 8192 frames; a longer one is rendered in pieces.
constexpr std::size_t kScratchFrames = 8192;

// RtAudio's error callback carries no user data; one RtAudio stream runs at a time.
std::atomic<SoundDevice::Link*> rtAudioLink{nullptr};

}  // namespace

// What the device's thread (or the clock's) shares with the main thread. Held by the stream too, so
// a stream left behind by a close that timed out never reaches a freed device.
struct SoundDevice::Link {
  Render render;  // set before any thread calls run(), then only read
  std::atomic<bool> closed{false};
  std::atomic<int> inside{0};
  std::atomic<bool> lost{false};
  std::atomic<unsigned> period{0};
  char lostReason[256] = {};  // written once, before `lost` is set

  // Any thread that renders; lock-free.
  void run(float* stereo, std::size_t frames) {
    inside.fetch_add(1);
    if (!closed.load() && render) {
      render(stereo, frames);
    } else {
      std::memset(stereo, 0, sizeof(float) * 2 * frames);
    }
    inside.fetch_sub(1);
  }

  void markLost(const char* reason) {
    if (lost.load()) return;
    std::snprintf(lostReason, sizeof lostReason, "%s", reason && *reason ? reason : "the server went away");
    lost.store(true);
  }

  // Main thread: no render starts after this; waits at most `limit` for one that runs. False when
  // one was still running then.
  bool shut(std::chrono::milliseconds limit) {
    closed.store(true);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inside.load() != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

struct SoundDevice::Stream {
  std::shared_ptr<Link> link;
  // JACK, through libjack: any period, changed at any time.
  jack_client_t* client = nullptr;
  jack_port_t* ports[2] = {nullptr, nullptr};
  std::unique_ptr<float[]> scratch;
  // PulseAudio or ALSA, through RtAudio, in blocks of the size we chose.
  std::unique_ptr<RtAudio> audio;

  // Whatever thread closes it; may block inside the library, which is why it runs on its own.
  void stop() {
    if (client) {
      jack_deactivate(client);
      jack_client_close(client);
      client = nullptr;
    }
    if (audio) {
      try {
        if (audio->isStreamRunning()) audio->stopStream();
        if (audio->isStreamOpen()) audio->closeStream();
      } catch (const std::exception&) {
      }
      Link* mine = link.get();
      rtAudioLink.compare_exchange_strong(mine, nullptr);
      audio.reset();
    }
  }

  // JACK's process thread: real-time, no lock, no allocation.
  static int process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<Stream*>(arg);
    float* left = static_cast<float*>(jack_port_get_buffer(s->ports[0], frames));
    float* right = static_cast<float*>(jack_port_get_buffer(s->ports[1], frames));
    float* block = s->scratch.get();
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min<std::size_t>(frames - done, kScratchFrames);
      s->link->run(block, n);
      for (std::size_t i = 0; i < n; ++i) {
        left[done + i] = block[2 * i];
        right[done + i] = block[2 * i + 1];
      }
      done += n;
    }
    return 0;
  }

  static int bufferSize(jack_nframes_t frames, void* arg) {
    static_cast<Stream*>(arg)->link->period.store(frames);
    return 0;
  }

  static void shutdown(jack_status_t, const char* reason, void* arg) {
    static_cast<Stream*>(arg)->link->markLost(reason);
  }

  static int rtAudioCallback(void* out, void*, unsigned frames, double, unsigned, void* arg) {
    static_cast<Stream*>(arg)->link->run(static_cast<float*>(out), frames);
    return 0;
  }

  static void rtAudioError(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (Link* link = rtAudioLink.load()) link->markLost(text.c_str());
  }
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

std::size_t SoundDevice::periodFrames() const {
  if (api_ == Api::Jack && link_ && link_->period.load() != 0) return link_->period.load();
  return period_;
}

void SoundDevice::open(const std::string& clientName) {
  close();
  clientName_ = clientName;
  link_ = std::make_shared<Link>();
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
  return api == Api::Jack ? tryOpenJack(clientName) : tryOpenRtAudio(api, clientName);
}

bool SoundDevice::tryOpenJack(const std::string& clientName) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) return false;
  auto stream = std::make_unique<Stream>();
  stream->link = link_;
  stream->client = client;
  stream->scratch.reset(new float[2 * kScratchFrames]);
  for (int c = 0; c < 2; ++c) {
    const std::string port = "outport " + std::to_string(c);
    stream->ports[c] = jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  if (!stream->ports[0] || !stream->ports[1] ||
      jack_set_process_callback(client, &Stream::process, stream.get()) ||
      jack_set_buffer_size_callback(client, &Stream::bufferSize, stream.get())) {
    jack_client_close(client);
    return false;
  }
  jack_on_info_shutdown(client, &Stream::shutdown, stream.get());
  rate_ = jack_get_sample_rate(client);
  period_ = jack_get_buffer_size(client);
  link_->period.store(static_cast<unsigned>(period_));
  latencySeconds_ = rate_ > 0 ? static_cast<double>(period_) / rate_ : 0.0;
  // The server's own lines (a lost socket, repeated) say nothing a player can act on; ours does.
  swallowJackErrors(true);
  stream_ = std::move(stream);
  api_ = Api::Jack;
  return true;
}

bool SoundDevice::tryOpenRtAudio(Api api, const std::string& clientName) {
  const RtAudio::Api rtApi = api == Api::Pulse ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA;
  auto stream = std::make_unique<Stream>();
  stream->link = link_;
  try {
    stream->audio = std::make_unique<RtAudio>(rtApi);
    if (stream->audio->getCurrentApi() != rtApi) return false;
    stream->audio->showWarnings(false);
    if (stream->audio->getDeviceCount() == 0) return false;
    RtAudio::StreamParameters output;
    output.nChannels = 2;
    output.deviceId = stream->audio->getDefaultOutputDevice();
    const RtAudio::DeviceInfo device = stream->audio->getDeviceInfo(output.deviceId);
    if (!device.probed || device.outputChannels < 2) return false;

    // PulseAudio takes the rate it is given; a card takes ours when it can.
    unsigned rate = kPreferredRate;
    unsigned frames = static_cast<unsigned>(rate * kBlockSeconds);
    RtAudio::StreamOptions options;
    options.streamName = clientName;
    options.numberOfBuffers = kBlocksAhead;
    if (api == Api::Alsa) options.flags |= RTAUDIO_ALSA_USE_DEFAULT;
    stream->audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, &Stream::rtAudioCallback,
                              stream.get(), &options, &Stream::rtAudioError);
    rate_ = stream->audio->getStreamSampleRate();
    period_ = frames;
    latencySeconds_ = rate_ > 0 ? static_cast<double>(stream->audio->getStreamLatency()) / rate_ : 0.0;
  } catch (const std::exception&) {
    return false;
  }
  rtAudioLink.store(link_.get());
  stream_ = std::move(stream);
  api_ = api;
  return true;
}

bool SoundDevice::startStream() {
  if (!stream_) return false;
  if (stream_->client) {
    jack_client_t* client = stream_->client;
    if (jack_activate(client) != 0) return false;
    // Joined to the server's first two playback ports, which a listener hears.
    if (const char** playback =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
      for (int c = 0; c < 2 && playback[c]; ++c)
        jack_connect(client, jack_port_name(stream_->ports[c]), playback[c]);
      jack_free(playback);
    }
    jack_latency_range_t range{};
    jack_port_get_latency_range(stream_->ports[0], JackPlaybackLatency, &range);
    const std::size_t frames = std::max<std::size_t>(range.max, periodFrames());
    latencySeconds_ = rate_ > 0 ? static_cast<double>(frames) / rate_ : 0.0;
    return true;
  }
  try {
    stream_->audio->startStream();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SoundDevice::start(Render render) {
  if (!link_) link_ = std::make_shared<Link>();
  link_->render = std::move(render);
  if (stream_) {
    QuietLibraries quiet;
    if (startStream()) return;
    // An output that opened but will not run is no output; the clock takes over.
    closeStream();
    api_ = Api::None;
    rate_ = kPreferredRate;
    period_ = static_cast<std::size_t>(kPreferredRate * kBlockSeconds);
    latencySeconds_ = 0.0;
  }
  startClock();
}

void SoundDevice::closeStream() {
  if (!stream_) return;
  // The library may wait for a callback that never comes (RtAudio's JACK stop did, for ever); the
  // stream then stays behind on its own thread, and the program goes on.
  std::shared_ptr<Stream> stream(std::move(stream_));
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread([stream, finished] {
    stream->stop();
    finished->set_value();
  }).detach();
  done.wait_for(kCloseWait);
}

void SoundDevice::close() {
  if (link_) link_->shut(kCloseWait);
  closeStream();
  stopClock();
  if (api_ == Api::Jack || lost_) swallowJackErrors(false);
  link_.reset();
  api_ = Api::None;
  lost_ = false;
}

void SoundDevice::service() {
  if (!link_ || !link_->render) return;
  const auto now = std::chrono::steady_clock::now();
  if (!lost_) {
    if (!stream_ || !link_->lost.load()) return;
    lost_ = true;
    logWarning("SoundSystem", std::string("sound device lost: ") + link_->lostReason);
    closeStream();
    api_ = Api::None;
    period_ = static_cast<std::size_t>(rate_ * kBlockSeconds);
    startClock();
    nextReopen_ = now + kReopenInterval;
    return;
  }
  if (now < nextReopen_) return;
  nextReopen_ = now + kReopenInterval;
  const unsigned mixRate = rate_;
  QuietLibraries quiet;
  link_->lost.store(false);
  for (Api api : {Api::Jack, Api::Pulse, Api::Alsa}) {
    if (!tryOpen(api, clientName_)) continue;
    // The mixer runs at the rate it was opened with; an output at another rate waits for the next
    // start of the program.
    if (rate_ == mixRate) {
      stopClock();
      if (startStream()) {
        lost_ = false;
        logNotice("SoundSystem", "sound device opened again: " + apiName());
        return;
      }
    }
    closeStream();
    rate_ = mixRate;
    api_ = Api::None;
    period_ = static_cast<std::size_t>(rate_ * kBlockSeconds);
    startClock();
    break;
  }
  api_ = Api::None;
}

void SoundDevice::startClock() {
  if (clock_.joinable()) return;
  clockRunning_ = true;
  clock_ = std::thread([this, link = link_, rate = rate_] { runClock(link, rate); });
}

void SoundDevice::stopClock() {
  if (!clock_.joinable()) return;
  clockRunning_ = false;
  clock_.join();
}

void SoundDevice::runClock(const std::shared_ptr<Link>& link, unsigned rate) {
  using Clock = std::chrono::steady_clock;
  const std::size_t frames = static_cast<std::size_t>(rate * kBlockSeconds);
  const auto blockTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate));
  std::vector<float> block(frames * 2);
  auto next = Clock::now();
  while (clockRunning_) {
    link->run(block.data(), frames);
    next += blockTime;
    const auto now = Clock::now();
    // A machine that stalled for a while does not make up for it in a burst.
    if (now - next > std::chrono::milliseconds(100)) next = now;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace platform
