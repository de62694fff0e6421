/*
 * Chooses a sound output, keeps it running and replaces it when it fails. open() tries the chosen
 * APIs in turn, and start() hands over the renderer and sets the stream going, or a clock thread
 * that renders into a scratch block when there is no output, so the mix advances either way.
 * Callbacks report rates and losses through the shared link; service() has to be called repeatedly
 * to act on them, by moving the mixer to a new rate, falling back to the clock or trying to open
 * the output again.
 */
#include "platform/sound/SoundDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"
#include "platform/sound/DeviceStream.h"

namespace platform {

using namespace servers;

// Each part is cleared once it is shut down, so a second call finds nothing to do. It may run on
// the detached thread of closeStream().
void SoundDevice::Stream::stop() {
  if (pipeWire) {
    if (pipeWire->loop) pw_thread_loop_lock(pipeWire->loop);
    if (pwStream) {
      // The listener goes before the stream, because destroying the stream changes its state and
      // would otherwise call back into this object. The loop is locked meanwhile, and unlocked
      // before the connection that owns it is dropped.
      spa_hook_remove(&pwStreamListener);
      pw_stream_destroy(pwStream);
      pwStream = nullptr;
    }
    if (pipeWire->core) spa_hook_remove(&pwCoreListener);
    if (pipeWire->loop) pw_thread_loop_unlock(pipeWire->loop);
    pipeWire.reset();
  }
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
    Stream* mine = this;
    // Clears the pointer only if it still names this stream. A stop that finishes late, after
    // another stream has been opened, must not cut that one off from its error reports.
    rtAudioOpen.compare_exchange_strong(mine, nullptr);
    audio.reset();
  }
}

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
    case Api::PipeWire:
      return "pipewire";
    case Api::None:
      break;
  }
  return "none";
}

// JACK and PipeWire can change their block size while running, so the link's latest value wins.
// While it is 0, the period set at opening is given.
std::size_t SoundDevice::periodFrames() const {
  if ((api_ == Api::Jack || api_ == Api::PipeWire) && link_ && link_->period.load() != 0)
    return link_->period.load();
  return period_;
}

// Failure is not returned: the device is left with Api::None and a usable rate and period, and
// start() then runs the clock. refusal_ is filled only if the player named an API or a device.
void SoundDevice::open(const std::string& clientName, const Choice& choice) {
  close();
  clientName_ = clientName;
  choice_ = choice;
  refusal_.clear();
  link_ = std::make_shared<Link>();
  QuietLibraries quiet;
  std::string reasons;
  for (Api api : apisChosen()) {
    std::string reason;
    if (tryOpen(api, clientName, reason)) return;
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  // Asked for by name, an output that is not there is the player's to know about.
  if (choice_.api != "none" && (!choice_.api.empty() || !choice_.device.empty())) {
    refusal_ =
        choice_.device.empty() ? reasons : "no output \"" + choice_.device + "\" could be opened: " + reasons;
  }
  api_ = Api::None;
  rate_ = kPreferredRate;
  period_ = static_cast<std::size_t>(kPreferredRate * kBlockSeconds);
  latencySeconds_ = 0.0;
}

std::vector<SoundDevice::Api> SoundDevice::apisChosen() const {
  if (choice_.api == "none") return {};
  if (choice_.api == "jack") return {Api::Jack};
  if (choice_.api == "pulse") return {Api::Pulse};
  if (choice_.api == "alsa") return {Api::Alsa};
  if (choice_.api == "pipewire") return {Api::PipeWire};
  // The order is the order of preference. An unknown API name also ends here, whereas "none" gives
  // an empty list and so leads straight to the clock.
  return {Api::Jack, Api::PipeWire, Api::Pulse, Api::Alsa};
}

bool SoundDevice::tryOpen(Api api, const std::string& clientName, std::string& reason) {
  if (api == Api::Jack) return tryOpenJack(clientName, reason);
  if (api == Api::PipeWire) return tryOpenPipeWire(clientName, reason);
  return tryOpenRtAudio(api, clientName, reason);
}

std::vector<std::string> SoundDevice::listOutputs(const std::string& clientName) {
  QuietLibraries quiet;
  std::vector<std::string> lines;
  jack_status_t status{};
  const std::string lister = clientName + " list";
  // JackNoStartServer keeps a mere listing from launching a JACK server.
  if (jack_client_t* client = jack_client_open(lister.c_str(), JackNoStartServer, &status)) {
    const std::vector<std::string> clients = jackAudioClients(client);
    const std::vector<std::string> physical = jackDestination(client, "");
    // A JACK port is named client:port, so "system:playback_1" gives "system", the form in which
    // the clients are listed.
    const std::string fallback =
        physical.empty() ? "" : physical.front().substr(0, physical.front().find(':'));
    for (const std::string& name : clients)
      lines.push_back("jack: " + name + (name == fallback ? " (default)" : ""));
    if (clients.empty()) lines.push_back("jack: none (the server has no client with audio inputs)");
    jack_client_close(client);
  } else {
    lines.push_back("jack: none (no JACK server is running)");
  }

  std::string pipeWireWhy;
  const std::vector<PipeWireSink> pipeWireSinkList = pipeWireSinks(pipeWireWhy);
  for (const PipeWireSink& sink : pipeWireSinkList)
    lines.push_back("pipewire: " + sink.name + (sink.isDefault ? " (default)" : ""));
  if (pipeWireSinkList.empty())
    lines.push_back("pipewire: none (" + (pipeWireWhy.empty() ? "the server has no sink" : pipeWireWhy) +
                    ")");

  std::string why;
  const std::vector<PulseSink> sinks = pulseSinks(why);
  for (const PulseSink& sink : sinks)
    lines.push_back("pulse: " + sink.name + (sink.isDefault ? " (default)" : ""));
  if (sinks.empty()) lines.push_back("pulse: none (" + (why.empty() ? "the server has no sink" : why) + ")");

  std::size_t alsa = 0;
  try {
    RtAudio audio(RtAudio::LINUX_ALSA);
    audio.showWarnings(false);
    const unsigned count = audio.getDeviceCount();
    const unsigned fallback = count > 0 ? audio.getDefaultOutputDevice() : 0;
    for (unsigned i = 0; i < count; ++i) {
      const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
      // The same test as in tryOpenRtAudio(), so an output that would be refused there is not
      // offered here.
      if (!info.probed || info.outputChannels < 2) continue;
      lines.push_back("alsa: " + info.name + (i == fallback ? " (default)" : ""));
      ++alsa;
    }
  } catch (const std::exception&) {
  }
  if (alsa == 0) lines.push_back("alsa: none (no ALSA output with two channels)");
  return lines;
}

bool SoundDevice::startStream() {
  if (!stream_) return false;
  if (stream_->pipeWire) {
    pw_thread_loop_lock(stream_->pipeWire->loop);
    const bool started = pw_stream_set_active(stream_->pwStream, true) == 0;
    pw_thread_loop_unlock(stream_->pipeWire->loop);
    return started;
  }
  if (stream_->client) {
    jack_client_t* client = stream_->client;
    // JACK connects ports only for an active client, so activation comes before joining the
    // destination. The latency is measured last, since it depends on the connections.
    if (jack_activate(client) != 0) return false;
    joinDestination();
    measureLatency();
    return true;
  }
  try {
    stream_->audio->startStream();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SoundDevice::start(Render render, FollowRate followRate) {
  if (!link_) link_ = std::make_shared<Link>();
  // Both callbacks are in place before the stream starts, as the first block may be asked for
  // before startStream() returns.
  link_->render = std::move(render);
  followRate_ = std::move(followRate);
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
  // The link is shut first, then the stream and the clock that render through it are ended. A
  // stream left behind by closeStream() holds its own share of the link, so the reset below does
  // not pull it away.
  if (link_) link_->shut(kCloseWait);
  closeStream();
  stopClock();
  link_.reset();
  api_ = Api::None;
  lost_ = false;
  refusedRate_ = 0;
}

// The link's lost flag is set by the callbacks; lost_ is the device's own note that the loss was
// handled and the clock is standing in. While lost_ is set, each call does nothing until
// nextReopen_ and then makes one attempt.
void SoundDevice::service() {
  if (!link_ || !link_->render) return;
  const auto now = std::chrono::steady_clock::now();
  const unsigned heard = link_->rate.load();
  if (stream_ && !lost_ && heard != 0) {
    // refusedRate_ stops the same failed change from being tried and logged on every call. If the
    // mix runs at 48000 and a move to 44100 is refused, 44100 is skipped from then on, until the
    // output is heard at 48000 again and the note is cleared.
    if (heard != rate_ && heard != refusedRate_) {
      followRate(heard);
    } else if (heard == rate_ && refusedRate_ != 0) {
      refusedRate_ = 0;
      logRecovered("SoundSystem", "the output's rate is back at " + std::to_string(rate_) + " Hz");
    }
  }
  // The exchange consumes the flag, so one change of ports leads to one check. The stream tests
  // stand before it because only a JACK stream has ports to rejoin.
  if (!lost_ && stream_ && stream_->client && stream_->portsChanged.exchange(false) && destinationGone()) {
    joinDestination();
    measureLatency();
  }
  if (!lost_) {
    if (!stream_ || !link_->lost.load()) return;
    lost_ = true;
    logWarning("SoundSystem", std::string("sound device lost: ") + link_->lostReason);
    closeStream();
    api_ = Api::None;
    // Uses rate_ and not the preferred rate: the mixer is already running at it, and the clock
    // must carry on at the same pace.
    period_ = static_cast<std::size_t>(rate_ * kBlockSeconds);
    startClock();
    nextReopen_ = now + kReopenInterval;
    return;
  }
  if (now < nextReopen_) return;
  nextReopen_ = now + kReopenInterval;
  // tryOpen() overwrites rate_ with the output's rate, so the mixer's is kept and put back. With a
  // mix at 48000 and an output back at 44100, rate_ returns to 48000 and followRate(44100) then
  // moves the mixer and rate_ together.
  const unsigned mixRate = rate_;
  QuietLibraries quiet;
  // Cleared before the attempts, because the wait in tryOpenPipeWire() gives up as soon as it sees
  // the link lost.
  link_->lost.store(false);
  for (Api api : apisChosen()) {
    std::string reason;
    if (!tryOpen(api, clientName_, reason)) continue;
    const unsigned outputRate = rate_;
    rate_ = mixRate;
    // The clock runs on through failed attempts and stops only once an output is open. It must be
    // gone before startStream(), or two threads would render at once.
    stopClock();
    // The output may come back at another rate (a server started again with other settings).
    if (outputRate != mixRate && outputRate != refusedRate_) followRate(outputRate);
    if (startStream()) {
      lost_ = false;
      logRecovered("SoundSystem", "sound device opened again: " + apiName());
      return;
    }
    // The output opened but would not run. lost_ stays set, so the clock fills in again until the
    // next attempt.
    closeStream();
    api_ = Api::None;
    period_ = static_cast<std::size_t>(rate_ * kBlockSeconds);
    startClock();
    break;
  }
  api_ = Api::None;
}

// Returns whether the mixer now runs at `rate`. The renderer is paused while it changes and
// resumed whether or not it did; on refusal rate_ keeps the old value, which still describes the
// mix.
bool SoundDevice::followRate(unsigned rate) {
  const unsigned from = rate_;
  bool followed = false;
  if (followRate_) {
    // A render left running past the wait holds the renderer, which then cannot be touched.
    if (link_->pause(kCloseWait)) followed = followRate_(rate);
    link_->resume();
  }
  const std::string change =
      "the output's rate changed from " + std::to_string(from) + " to " + std::to_string(rate) + " Hz";
  if (!followed) {
    refusedRate_ = rate;
    logWarning("SoundSystem", change +
                                  ", which the mixer could not take: the sound is off pitch until "
                                  "it is back or the program starts again");
    return false;
  }
  rate_ = rate;
  refusedRate_ = 0;
  measureLatency();
  logNotice("SoundSystem", change + ": the sound follows it");
  return true;
}

void SoundDevice::startClock() {
  if (clock_.joinable()) return;
  // Set before the thread exists, or its loop could find it false and end at once. The thread gets
  // its own copies of the link and the rate, so later changes to the members do not reach a
  // running clock.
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
  // Taken from the whole frame count, not from kBlockSeconds, so rounding causes no drift. If a
  // block were 5 ms at 44100 Hz, 220.5 would be cut to 220 frames and the step would be 220 /
  // 44100 s.
  const auto blockTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate));
  std::vector<float> block(frames * 2);
  auto next = Clock::now();
  while (clockRunning_) {
    link->run(block.data(), frames);
    // The deadline advances by a fixed step and not from the present time, so late wakes do not
    // add up. A thread 60 ms behind renders without sleeping until it has caught up; beyond 100 ms
    // the lag is dropped.
    next += blockTime;
    const auto now = Clock::now();
    // A machine that stalled for a while does not make up for it in a burst.
    if (now - next > std::chrono::milliseconds(100)) next = now;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace platform
