/*
 * Plays the mix through a PipeWire stream fed from callbacks. tryOpenPipeWire() checks that a
 * server and a fitting sink exist, connects an inactive stream and waits until a format is
 * settled. From then on the process callback renders straight into PipeWire's buffers, while the
 * other callbacks only leave a rate, a state or a loss in atomics and in the shared link, where
 * the device picks them up later. Calls on the stream from outside PipeWire's own threads are made
 * with the thread loop locked.
 */
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <string>

#include "platform/core/Log.h"
#include "platform/sound/DeviceStream.h"

// The output on PipeWire's own stream API: it follows the graph's quantum and rate.

namespace platform {

using namespace servers;

namespace {

// The quantum our PipeWire stream asks the graph for: about the 5 ms blocks we choose elsewhere.
// The graph may run at another, which the stream then follows, as a JACK client does.
constexpr const char* kPipeWireLatency = "256/48000";

}  // namespace

// Runs on PipeWire's realtime thread because of PW_STREAM_FLAG_RT_PROCESS, so it must not block.
// Once a buffer is dequeued, both ways out queue it again; one kept back would be lost to the
// stream's pool.
void SoundDevice::Stream::pipeWireProcess(void* arg) {
  auto* s = static_cast<Stream*>(arg);
  pw_buffer* buffer = pw_stream_dequeue_buffer(s->pwStream);
  if (!buffer) return;
  spa_data& data = buffer->buffer->datas[0];
  if (!data.data) {
    pw_stream_queue_buffer(s->pwStream, buffer);
    return;
  }
  constexpr std::size_t kStride = 2 * sizeof(float);
  std::size_t frames = data.maxsize / kStride;
  // A request of 0 means the graph names no size, and the whole buffer is filled. With 8192 mapped
  // bytes and 256 frames requested, 8192 / 8 = 1024 is cut to 256.
  if (buffer->requested > 0) frames = std::min<std::size_t>(frames, buffer->requested);
  // periodFrames() reads this, so the reported period follows the graph's quantum from block to
  // block.
  s->link->period.store(static_cast<unsigned>(frames));
  s->link->run(static_cast<float*>(data.data), frames);
  data.chunk->offset = 0;
  data.chunk->stride = static_cast<int32_t>(kStride);
  data.chunk->size = static_cast<uint32_t>(frames * kStride);
  pw_stream_queue_buffer(s->pwStream, buffer);
}

// A null param means the format was cleared, and the last known rate then stays. A new rate is
// only noted here; service() compares it with the mixer's and does the switch outside the
// callback.
void SoundDevice::Stream::pipeWireParamChanged(void* arg, uint32_t id, const spa_pod* param) {
  if (!param || id != SPA_PARAM_Format) return;
  spa_audio_info_raw info{};
  if (spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0) return;
  static_cast<Stream*>(arg)->link->rate.store(info.rate);
}

void SoundDevice::Stream::pipeWireStateChanged(void* arg, pw_stream_state, pw_stream_state state,
                                               const char* error) {
  auto* s = static_cast<Stream*>(arg);
  // The state is stored before the signal, so the wait in tryOpenPipeWire() finds the new value
  // when it wakes.
  s->pwState.store(state);
  if (s->pipeWire) pw_thread_loop_signal(s->pipeWire->loop, false);
  if (state == PW_STREAM_STATE_ERROR) s->link->markLost(error ? error : "the PipeWire stream failed");
}

void SoundDevice::Stream::pipeWireCoreError(void* arg, uint32_t id, int, int, const char* message) {
  // Errors on other objects do not mean that the connection is gone, so only those of the core
  // mark the output lost.
  if (id != PW_ID_CORE) return;
  auto* s = static_cast<Stream*>(arg);
  s->link->markLost(message && *message ? message : "the PipeWire server went away");
  if (s->pipeWire) pw_thread_loop_signal(s->pipeWire->loop, false);
}

bool SoundDevice::tryOpenPipeWire(const std::string& clientName, std::string& reason) {
  auto stream = std::make_unique<Stream>();
  stream->link = link_;
  stream->pipeWire = std::make_unique<PipeWireConnection>(clientName + " pipewire");
  PipeWireConnection& pw = *stream->pipeWire;
  if (!pw.core) {
    reason = "no PipeWire server answers";
    return false;
  }
  // A server back before its session manager has put a sink in the graph would take the stream
  // and then fail it for want of one: it is looked for again until a sink is there.
  std::string why;
  const std::vector<PipeWireSink> sinks = pipeWireSinks(why);
  if (sinks.empty()) {
    reason = why.empty() ? "PipeWire has no audio sink" : why;
    return false;
  }
  if (!choice_.device.empty() && std::none_of(sinks.begin(), sinks.end(), [&](const PipeWireSink& s) {
        return s.name == choice_.device;
      })) {
    reason = "PipeWire has no sink \"" + choice_.device + "\"";
    return false;
  }
  // PipeWire keeps a pointer to the table instead of copying it, so it is static and outlives
  // every stream.
  static const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &Stream::pipeWireStateChanged;
    e.param_changed = &Stream::pipeWireParamChanged;
    e.process = &Stream::pipeWireProcess;
    return e;
  }();
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &Stream::pipeWireCoreError;
    return e;
  }();

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                           PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_LATENCY, kPipeWireLatency,
                                           PW_KEY_APP_NAME, clientName.c_str(), nullptr);
  if (!choice_.device.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, choice_.device.c_str());
  // The format pod is built inside this array and params points into it, so it has to live until
  // pw_stream_connect() has returned.
  std::uint8_t podBytes[1024];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, podBytes, sizeof podBytes);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.channels = 2;
  info.rate = kPreferredRate;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

  pw_thread_loop_lock(pw.loop);
  pw_core_add_listener(pw.core, &stream->pwCoreListener, &coreEvents, stream.get());
  stream->pwStream = pw_stream_new(pw.core, clientName.c_str(), props);
  bool connected = false;
  if (stream->pwStream) {
    pw_stream_add_listener(stream->pwStream, &stream->pwStreamListener, &streamEvents, stream.get());
    // Inactive until start(): nothing is rendered before.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    if (pw_stream_connect(stream->pwStream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0) {
      // Connected once the graph has a node for it and a format settled (paused, inactive).
      while (true) {
        const int state = stream->pwState.load();
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
          connected = true;
          break;
        }
        if (state == PW_STREAM_STATE_ERROR || link_->lost.load()) break;
        // The wait gives up the loop's lock while it sleeps, which lets the callbacks run and
        // change the state. It ends on a signal or after kPipeWireAnswerSeconds, and each wake
        // checks the state afresh.
        if (pw_thread_loop_timed_wait(pw.loop, kPipeWireAnswerSeconds) != 0) break;
      }
    }
  }
  pw_thread_loop_unlock(pw.loop);
  if (!connected) {
    // The link is shared with whichever API is tried next, so a loss marked by this failed stream
    // must not count against that one.
    link_->lost.store(false);
    stream->stop();
    reason = "PipeWire did not take the program's stream";
    return false;
  }
  const unsigned rate = link_->rate.load();
  // The format callback may already have stored the graph's rate; if not, the rate asked for is
  // assumed. At 48000 Hz the latency below comes to 256 / 48000, about 5.3 ms.
  rate_ = rate != 0 ? rate : kPreferredRate;
  link_->rate.store(rate_);
  period_ = 256;
  latencySeconds_ = static_cast<double>(period_) / rate_;
  stream_ = std::move(stream);
  api_ = Api::PipeWire;
  return true;
}

}  // namespace platform
