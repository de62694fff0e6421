/*
 * JACK calls process for each period, and it pulls interleaved stereo from the shared link and
 * splits it over two mono ports. The other callbacks only leave news in the link or the stream: a
 * new period or rate, a changed port, a lost server. tryOpenJack builds the stream and hands it to
 * the device only when every step has succeeded. joinDestination needs that stream with its client
 * activated, as JACK refuses connections before then; the port names it records are what
 * destinationGone looks up later.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/QuietLibraries.h"
#include "platform/sound/DeviceStream.h"

// The output on a JACK server: any period, changed at any time, joined to the client chosen.

namespace platform {

using namespace servers;

// Runs on JACK's realtime thread, so it works in the scratch block allocated beforehand. A longer
// period is taken in pieces: were kScratchFrames 1024, 2500 frames would go as 1024, 1024 and 452.
int SoundDevice::Stream::process(jack_nframes_t frames, void* arg) {
  auto* s = static_cast<Stream*>(arg);
  // Fetched anew each period, because JACK may move a port's buffer between calls.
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

int SoundDevice::Stream::bufferSize(jack_nframes_t frames, void* arg) {
  static_cast<Stream*>(arg)->link->period.store(frames);
  return 0;
}

int SoundDevice::Stream::sampleRate(jack_nframes_t rate, void* arg) {
  static_cast<Stream*>(arg)->link->rate.store(rate);
  return 0;
}

// Ports coming and going both land here, for any client. It only raises a flag, since calling back
// into JACK from a notification can deadlock.
void SoundDevice::Stream::portRegistered(jack_port_id_t, int, void* arg) {
  static_cast<Stream*>(arg)->portsChanged.store(true);
}

void SoundDevice::Stream::shutdown(jack_status_t, const char* reason, void* arg) {
  static_cast<Stream*>(arg)->link->markLost(reason);
}

void SoundDevice::Stream::shutdownWithoutReason(void* arg) {
  static_cast<Stream*>(arg)->link->markLost("the JACK server went away");
}

bool SoundDevice::tryOpenJack(const std::string& clientName, std::string& reason) {
  // The server's own lines (a lost socket, repeated, as it dies) say nothing a player can act on;
  // ours does.
  keepJackQuiet();
  jack_status_t status{};
  // Without JackNoStartServer, the library might launch a server of its own just because we asked.
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    reason = "no JACK server is running";
    return false;
  }
  const std::vector<std::string> destination = jackDestination(client, choice_.device);
  // Only a client chosen by name must exist; with no choice, the stream opens even if there is
  // nothing to join.
  if (!choice_.device.empty() && destination.empty()) {
    jack_client_close(client);
    reason = "JACK has no client \"" + choice_.device + "\" with audio inputs";
    return false;
  }
  auto stream = std::make_unique<Stream>();
  stream->link = link_;
  stream->client = client;
  stream->destination = choice_.device;
  stream->scratch.reset(new float[2 * kScratchFrames]);
  for (int c = 0; c < 2; ++c) {
    const std::string port = "outport " + std::to_string(c);
    stream->ports[c] = jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  if (!stream->ports[0] || !stream->ports[1] ||
      jack_set_process_callback(client, &Stream::process, stream.get()) ||
      jack_set_buffer_size_callback(client, &Stream::bufferSize, stream.get()) ||
      jack_set_sample_rate_callback(client, &Stream::sampleRate, stream.get()) ||
      jack_set_port_registration_callback(client, &Stream::portRegistered, stream.get())) {
    jack_client_close(client);
    reason = "JACK refused the program's ports";
    return false;
  }
  jack_on_info_shutdown(client, &Stream::shutdown, stream.get());
  jack_on_shutdown(client, &Stream::shutdownWithoutReason, stream.get());
  rate_ = jack_get_sample_rate(client);
  link_->rate.store(rate_);
  period_ = jack_get_buffer_size(client);
  link_->period.store(static_cast<unsigned>(period_));
  latencySeconds_ = rate_ > 0 ? static_cast<double>(period_) / rate_ : 0.0;
  // The callbacks hold the Stream's raw address, which stays the same when the unique_ptr moves.
  stream_ = std::move(stream);
  api_ = Api::Jack;
  return true;
}

void SoundDevice::joinDestination() {
  // The first two audio inputs of the client chosen, else of the server's playback, which a
  // listener hears.
  jack_client_t* client = stream_->client;
  const std::vector<std::string> destination = jackDestination(client, stream_->destination);
  // Cleared first, so joining again replaces the old names. A destination with one input gets the
  // left port alone.
  stream_->joinedTo.clear();
  for (std::size_t c = 0; c < 2 && c < destination.size(); ++c) {
    jack_connect(client, jack_port_name(stream_->ports[c]), destination[c].c_str());
    stream_->joinedTo.push_back(destination[c]);
  }
}

// True when either joined port is missing, and also when nothing was joined.
bool SoundDevice::destinationGone() const {
  // Joined by hand elsewhere is left as it is; only the ports we joined going away counts.
  if (stream_->joinedTo.empty()) return true;
  return std::any_of(stream_->joinedTo.begin(), stream_->joinedTo.end(), [&](const std::string& name) {
    return jack_port_by_name(stream_->client, name.c_str()) == nullptr;
  });
}

void SoundDevice::measureLatency() {
  if (!stream_ || !stream_->client) return;
  jack_latency_range_t range{};
  jack_port_get_latency_range(stream_->ports[0], JackPlaybackLatency, &range);
  // At least one period is counted, even if JACK reports 0: 256 frames at 48000 Hz give about 5.3
  // ms.
  const std::size_t frames = std::max<std::size_t>(range.max, periodFrames());
  latencySeconds_ = rate_ > 0 ? static_cast<double>(frames) / rate_ : 0.0;
}

}  // namespace platform
