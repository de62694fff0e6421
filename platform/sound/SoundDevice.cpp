#include "platform/sound/SoundDevice.h"

#include <jack/jack.h>
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>
#include <rtaudio/RtAudio.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"

namespace platform {
namespace {

// A JACK period is at most 8192 frames; a longer one is rendered in pieces.
constexpr std::size_t kScratchFrames = 8192;

// The quantum our PipeWire stream asks the graph for: about the 5 ms blocks we choose elsewhere.
// The graph may run at another, which the stream then follows, as a JACK client does.
constexpr const char* kPipeWireLatency = "256/48000";
// How long a PipeWire server has to answer a connection, a listing or a stream's start.
constexpr int kPipeWireAnswerSeconds = 2;

void initPipeWire() {
  static const bool done = [] {
    pw_init(nullptr, nullptr);
    // The library's own lines (a lost connection, repeated) say nothing a player can act on; ours
    // do. A PIPEWIRE_DEBUG set by hand still has them.
    if (!std::getenv("PIPEWIRE_DEBUG")) pw_log_set_level(SPA_LOG_LEVEL_NONE);
    return true;
  }();
  (void)done;
}

// A connection to the PipeWire server on a thread loop of its own; the loop is left locked by
// none. Empty (core == nullptr) when no server answers.
struct PipeWireConnection {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;

  explicit PipeWireConnection(const std::string& name) {
    initPipeWire();
    loop = pw_thread_loop_new(name.c_str(), nullptr);
    if (!loop) return;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) != 0) return;
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    pw_thread_loop_unlock(loop);
  }
  ~PipeWireConnection() { end(); }
  PipeWireConnection(const PipeWireConnection&) = delete;
  PipeWireConnection& operator=(const PipeWireConnection&) = delete;

  // Whatever proxies the caller made on the core must be gone, or going with it.
  void end() {
    if (loop) pw_thread_loop_stop(loop);
    if (core) pw_core_disconnect(core);
    core = nullptr;
    if (context) pw_context_destroy(context);
    context = nullptr;
    if (loop) pw_thread_loop_destroy(loop);
    loop = nullptr;
  }
};

// The server's audio sinks by node name, with the default one marked; `reason` says why there are
// none when no server answers.
struct PipeWireSink {
  std::string name;
  bool isDefault = false;
};

std::vector<PipeWireSink> pipeWireSinks(std::string& reason) {
  PipeWireConnection pw("vireplex-pw-list");
  if (!pw.core) {
    reason = "no PipeWire server answers";
    return {};
  }
  struct Query {
    PipeWireConnection* pw = nullptr;
    std::vector<PipeWireSink> sinks;
    std::string defaultSink;
    int seq = 0;
    bool done = false;
  } query;
  query.pw = &pw;
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
      auto* q = static_cast<Query*>(data);
      if (!props) return;
      if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (mediaClass && name && std::strcmp(mediaClass, "Audio/Sink") == 0)
          q->sinks.push_back({name, false});
      }
    };
    return e;
  }();
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = [](void* data, uint32_t id, int seq) {
      auto* q = static_cast<Query*>(data);
      if (id == PW_ID_CORE && seq == q->seq) {
        q->done = true;
        pw_thread_loop_signal(q->pw->loop, false);
      }
    };
    e.error = [](void* data, uint32_t id, int, int, const char*) {
      auto* q = static_cast<Query*>(data);
      if (id != PW_ID_CORE) return;
      q->done = true;
      pw_thread_loop_signal(q->pw->loop, false);
    };
    return e;
  }();
  pw_thread_loop_lock(pw.loop);
  pw_registry* registry = pw_core_get_registry(pw.core, PW_VERSION_REGISTRY, 0);
  spa_hook registryListener{}, coreListener{};
  pw_registry_add_listener(registry, &registryListener, &registryEvents, &query);
  pw_core_add_listener(pw.core, &coreListener, &coreEvents, &query);
  query.seq = pw_core_sync(pw.core, PW_ID_CORE, 0);
  while (!query.done) {
    if (pw_thread_loop_timed_wait(pw.loop, kPipeWireAnswerSeconds) != 0) break;
  }
  spa_hook_remove(&registryListener);
  spa_hook_remove(&coreListener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  pw_thread_loop_unlock(pw.loop);
  if (!query.done) reason = "the PipeWire server did not answer";
  // The session manager's default is the sink a stream with no target reaches; it is the first
  // PipeWire names unless the metadata says otherwise, which a listing need not ask.
  if (!query.sinks.empty()) query.sinks.front().isDefault = true;
  return query.sinks;
}

std::vector<std::string> jackPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

// The audio inputs the program's outputs join: those of the client named, else the server's
// physical playback ports.
std::vector<std::string> jackDestination(jack_client_t* client, const std::string& clientName) {
  if (clientName.empty()) return jackPorts(client, JackPortIsPhysical | JackPortIsInput);
  std::vector<std::string> names;
  const std::string prefix = clientName + ":";
  for (const std::string& name : jackPorts(client, JackPortIsInput))
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  return names;
}

// The clients with audio inputs, in the order the server lists their ports.
std::vector<std::string> jackAudioClients(jack_client_t* client) {
  std::vector<std::string> clients;
  for (const std::string& name : jackPorts(client, JackPortIsInput)) {
    const std::string owner = name.substr(0, name.find(':'));
    if (std::find(clients.begin(), clients.end(), owner) == clients.end()) clients.push_back(owner);
  }
  return clients;
}

struct PulseSink {
  std::string name;
  bool isDefault = false;
};

// The PulseAudio server's sinks, asked through libpulse in at most kPulseAnswerWait; empty, with the
// reason, when no server answers.
constexpr std::chrono::milliseconds kPulseAnswerWait{2000};

struct PulseQuery {
  std::vector<PulseSink> sinks;
  std::string defaultSink;
  int pending = 0;
};

std::vector<PulseSink> pulseSinks(std::string& reason) {
  PulseQuery query;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    reason = "PulseAudio could not be asked";
    return {};
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vireplex");
  const auto deadline = std::chrono::steady_clock::now() + kPulseAnswerWait;
  auto waitUntil = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  };
  bool ready = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    ready = waitUntil([&] {
              const pa_context_state_t state = pa_context_get_state(context);
              return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            }) &&
            pa_context_get_state(context) == PA_CONTEXT_READY;
  }
  if (ready) {
    query.pending = 2;
    auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
      auto* q = static_cast<PulseQuery*>(data);
      if (info && info->default_sink_name) q->defaultSink = info->default_sink_name;
      --q->pending;
    };
    auto onSink = [](pa_context*, const pa_sink_info* info, int last, void* data) {
      auto* q = static_cast<PulseQuery*>(data);
      if (last) {
        --q->pending;
        return;
      }
      if (info && info->name) q->sinks.push_back({info->name, false});
    };
    if (pa_operation* op = pa_context_get_server_info(context, onServer, &query))
      pa_operation_unref(op);
    else
      --query.pending;
    if (pa_operation* op = pa_context_get_sink_info_list(context, onSink, &query))
      pa_operation_unref(op);
    else
      --query.pending;
    if (!waitUntil([&] { return query.pending <= 0; })) query.sinks.clear();
    for (PulseSink& sink : query.sinks) sink.isDefault = sink.name == query.defaultSink;
  } else {
    reason = "no PulseAudio server answers";
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return query.sinks;
}

}  // namespace

// What the device's thread (or the clock's) shares with the main thread. Held by the stream too, so
// a stream left behind by a close that timed out never reaches a freed device.
struct SoundDevice::Link {
  Render render;  // set before any thread calls run(), then only read
  std::atomic<bool> closed{false};
  std::atomic<bool> paused{false};
  std::atomic<int> inside{0};
  std::atomic<bool> lost{false};
  std::atomic<unsigned> period{0};
  std::atomic<unsigned> rate{0};  // the output's rate as last told
  char lostReason[256] = {};      // written once, before `lost` is set

  // Any thread that renders; lock-free.
  void run(float* stereo, std::size_t frames) {
    inside.fetch_add(1);
    if (!closed.load() && !paused.load() && render) {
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
    return settle(limit);
  }

  // Main thread: silence is handed out instead of renders until resume(); the same wait.
  bool pause(std::chrono::milliseconds limit) {
    paused.store(true);
    return settle(limit);
  }
  void resume() { paused.store(false); }

 private:
  // Both flags are seq_cst like `inside`: a render that began after the flag was set sees it, and
  // one that began before is waited for.
  bool settle(std::chrono::milliseconds limit) {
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
  std::string destination;  // the client joined to; empty: the server's playback
  // The inputs the outputs were joined to (main thread). Any port that comes or goes (told on JACK's
  // thread) has the main thread look whether they are still there, and join the destination again
  // if not: PipeWire's JACK answers before its session manager has put the sinks in the graph, and a
  // stand-in sink is there until a card comes.
  std::vector<std::string> joinedTo;
  std::atomic<bool> portsChanged{false};
  // PulseAudio or ALSA, through RtAudio, in blocks of the size we chose.
  std::unique_ptr<RtAudio> audio;
  bool pulse = false;
  // Set on RtAudio's thread once the output failed; this stream renders nothing more.
  std::atomic<bool> failed{false};
  // RtAudio's error callback carries no user data; one RtAudio stream runs at a time.
  static inline std::atomic<Stream*> rtAudioOpen{nullptr};
  // PipeWire, through its stream API: the graph's quantum and rate, whatever they are.
  std::unique_ptr<PipeWireConnection> pipeWire;
  pw_stream* pwStream = nullptr;
  spa_hook pwStreamListener{}, pwCoreListener{};
  std::atomic<int> pwState{PW_STREAM_STATE_UNCONNECTED};  // as last told, on PipeWire's thread

  // Whatever thread closes it; may block inside the library, which is why it runs on its own.
  void stop() {
    if (pipeWire) {
      if (pipeWire->loop) pw_thread_loop_lock(pipeWire->loop);
      if (pwStream) {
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
      rtAudioOpen.compare_exchange_strong(mine, nullptr);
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

  // PipeWire's JACK changes its rate under running clients (a forced rate, a new driver).
  static int sampleRate(jack_nframes_t rate, void* arg) {
    static_cast<Stream*>(arg)->link->rate.store(rate);
    return 0;
  }

  static void portRegistered(jack_port_id_t, int, void* arg) {
    static_cast<Stream*>(arg)->portsChanged.store(true);
  }

  static void shutdown(jack_status_t, const char* reason, void* arg) {
    static_cast<Stream*>(arg)->link->markLost(reason);
  }

  // PipeWire's JACK tells a client of its server's death only here, without a reason; JACK's own
  // calls the one above instead when both are set.
  static void shutdownWithoutReason(void* arg) {
    static_cast<Stream*>(arg)->link->markLost("the JACK server went away");
  }

  // PipeWire's data thread: real-time, no lock, no allocation. The graph asks for a quantum's
  // frames, which are rendered whatever their number.
  static void pipeWireProcess(void* arg) {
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
    if (buffer->requested > 0) frames = std::min<std::size_t>(frames, buffer->requested);
    s->link->period.store(static_cast<unsigned>(frames));
    s->link->run(static_cast<float*>(data.data), frames);
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<int32_t>(kStride);
    data.chunk->size = static_cast<uint32_t>(frames * kStride);
    pw_stream_queue_buffer(s->pwStream, buffer);
  }

  // PipeWire's thread: the format settled on, whose rate the mixer then follows.
  static void pipeWireParamChanged(void* arg, uint32_t id, const spa_pod* param) {
    if (!param || id != SPA_PARAM_Format) return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0) return;
    static_cast<Stream*>(arg)->link->rate.store(info.rate);
  }

  static void pipeWireStateChanged(void* arg, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<Stream*>(arg);
    s->pwState.store(state);
    if (s->pipeWire) pw_thread_loop_signal(s->pipeWire->loop, false);
    if (state == PW_STREAM_STATE_ERROR) s->link->markLost(error ? error : "the PipeWire stream failed");
  }

  // The server's death reaches a client as an error on its core.
  static void pipeWireCoreError(void* arg, uint32_t id, int, int, const char* message) {
    if (id != PW_ID_CORE) return;
    auto* s = static_cast<Stream*>(arg);
    s->link->markLost(message && *message ? message : "the PipeWire server went away");
    if (s->pipeWire) pw_thread_loop_signal(s->pipeWire->loop, false);
  }

  static int rtAudioCallback(void* out, void*, unsigned frames, double, unsigned, void* arg) {
    auto* s = static_cast<Stream*>(arg);
    if (s->failed.load()) {
      // Left running, RtAudio would hand blocks to the dead output as fast as it can; 2 aborts it.
      std::memset(out, 0, sizeof(float) * 2 * frames);
      return 2;
    }
    s->link->run(static_cast<float*>(out), frames);
    return 0;
  }

  static void rtAudioError(RtAudioError::Type type, const std::string& text) {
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
    case Api::PipeWire:
      return "pipewire";
    case Api::None:
      break;
  }
  return "none";
}

std::size_t SoundDevice::periodFrames() const {
  if ((api_ == Api::Jack || api_ == Api::PipeWire) && link_ && link_->period.load() != 0)
    return link_->period.load();
  return period_;
}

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
  return {Api::Jack, Api::PipeWire, Api::Pulse, Api::Alsa};
}

bool SoundDevice::tryOpen(Api api, const std::string& clientName, std::string& reason) {
  if (api == Api::Jack) return tryOpenJack(clientName, reason);
  if (api == Api::PipeWire) return tryOpenPipeWire(clientName, reason);
  return tryOpenRtAudio(api, clientName, reason);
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
        if (pw_thread_loop_timed_wait(pw.loop, kPipeWireAnswerSeconds) != 0) break;
      }
    }
  }
  pw_thread_loop_unlock(pw.loop);
  if (!connected) {
    link_->lost.store(false);
    stream->stop();
    reason = "PipeWire did not take the program's stream";
    return false;
  }
  const unsigned rate = link_->rate.load();
  rate_ = rate != 0 ? rate : kPreferredRate;
  link_->rate.store(rate_);
  period_ = 256;
  latencySeconds_ = static_cast<double>(period_) / rate_;
  stream_ = std::move(stream);
  api_ = Api::PipeWire;
  return true;
}

bool SoundDevice::tryOpenJack(const std::string& clientName, std::string& reason) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    reason = "no JACK server is running";
    return false;
  }
  const std::vector<std::string> destination = jackDestination(client, choice_.device);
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
  // The server's own lines (a lost socket, repeated) say nothing a player can act on; ours does.
  swallowJackErrors(true);
  stream_ = std::move(stream);
  api_ = Api::Jack;
  return true;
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

std::vector<std::string> SoundDevice::listOutputs(const std::string& clientName) {
  QuietLibraries quiet;
  std::vector<std::string> lines;
  jack_status_t status{};
  const std::string lister = clientName + " list";
  if (jack_client_t* client = jack_client_open(lister.c_str(), JackNoStartServer, &status)) {
    const std::vector<std::string> clients = jackAudioClients(client);
    const std::vector<std::string> physical = jackDestination(client, "");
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

void SoundDevice::joinDestination() {
  // The first two audio inputs of the client chosen, else of the server's playback, which a
  // listener hears.
  jack_client_t* client = stream_->client;
  const std::vector<std::string> destination = jackDestination(client, stream_->destination);
  stream_->joinedTo.clear();
  for (std::size_t c = 0; c < 2 && c < destination.size(); ++c) {
    jack_connect(client, jack_port_name(stream_->ports[c]), destination[c].c_str());
    stream_->joinedTo.push_back(destination[c]);
  }
}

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
  const std::size_t frames = std::max<std::size_t>(range.max, periodFrames());
  latencySeconds_ = rate_ > 0 ? static_cast<double>(frames) / rate_ : 0.0;
}

void SoundDevice::start(Render render, FollowRate followRate) {
  if (!link_) link_ = std::make_shared<Link>();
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
  if (link_) link_->shut(kCloseWait);
  closeStream();
  stopClock();
  if (api_ == Api::Jack || lost_) swallowJackErrors(false);
  link_.reset();
  api_ = Api::None;
  lost_ = false;
  refusedRate_ = 0;
}

void SoundDevice::service() {
  if (!link_ || !link_->render) return;
  const auto now = std::chrono::steady_clock::now();
  const unsigned heard = link_->rate.load();
  if (stream_ && !lost_ && heard != 0) {
    if (heard != rate_ && heard != refusedRate_) {
      followRate(heard);
    } else if (heard == rate_ && refusedRate_ != 0) {
      refusedRate_ = 0;
      logNotice("SoundSystem", "the output's rate is back at " + std::to_string(rate_) + " Hz");
    }
  }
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
  for (Api api : apisChosen()) {
    std::string reason;
    if (!tryOpen(api, clientName_, reason)) continue;
    const unsigned outputRate = rate_;
    rate_ = mixRate;
    stopClock();
    // The output may come back at another rate (a server started again with other settings).
    if (outputRate != mixRate && outputRate != refusedRate_) followRate(outputRate);
    if (startStream()) {
      lost_ = false;
      logNotice("SoundSystem", "sound device opened again: " + apiName());
      return;
    }
    closeStream();
    api_ = Api::None;
    period_ = static_cast<std::size_t>(rate_ * kBlockSeconds);
    startClock();
    break;
  }
  api_ = Api::None;
}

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
