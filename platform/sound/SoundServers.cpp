/*
 * Asks PipeWire, PulseAudio and JACK what outputs they offer and turns the answers into plain
 * lists of names. The PipeWire and PulseAudio listings each make a connection of their own, send
 * their requests, collect the replies in a local query struct through callbacks, and take the
 * connection down before returning. Their waits are bounded, so a silent server costs a short
 * delay and not a hang. The JACK helpers work on a client the caller already has and build on one
 * another, from ports to destinations and owners.
 */
#include "platform/sound/SoundServers.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::servers {

// The static's initialiser runs once per process, even with several threads calling, so each
// connection can call this first without counting who did.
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

std::vector<PipeWireSink> pipeWireSinks(std::string& reason) {
  PipeWireConnection pw("vireplex-pw-list");
  if (!pw.core) {
    reason = "no PipeWire server answers";
    return {};
  }
  struct Query {
    // The callbacks get just this struct as their data, so it carries the connection whose loop
    // they must signal.
    PipeWireConnection* pw = nullptr;
    std::vector<PipeWireSink> sinks;
    std::string defaultSink;
    int seq = 0;
    bool done = false;
  } query;
  query.pw = &pw;
  // The lambdas capture nothing and so convert to the C function pointers the table wants; being
  // static, the table can serve repeated calls, with the state of a call coming in through data.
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
    // The sequence number tells our own sync from another one answered on the same core.
    e.done = [](void* data, uint32_t id, int seq) {
      auto* q = static_cast<Query*>(data);
      if (id == PW_ID_CORE && seq == q->seq) {
        q->done = true;
        pw_thread_loop_signal(q->pw->loop, false);
      }
    };
    // An error on the core itself means no answer will follow, so the wait ends at once; errors on
    // other objects are ignored.
    e.error = [](void* data, uint32_t id, int, int, const char*) {
      auto* q = static_cast<Query*>(data);
      if (id != PW_ID_CORE) return;
      q->done = true;
      pw_thread_loop_signal(q->pw->loop, false);
    };
    return e;
  }();
  // Callbacks run on the loop's thread with this lock held, so they get their turn only while the
  // wait below releases it. That is why query.seq is set before the done callback can compare with
  // it.
  pw_thread_loop_lock(pw.loop);
  pw_registry* registry = pw_core_get_registry(pw.core, PW_VERSION_REGISTRY, 0);
  spa_hook registryListener{}, coreListener{};
  pw_registry_add_listener(registry, &registryListener, &registryEvents, &query);
  pw_core_add_listener(pw.core, &coreListener, &coreEvents, &query);
  // The server answers in order: the reply to this sync comes after the globals the registry
  // request set off, and so marks the end of the list.
  query.seq = pw_core_sync(pw.core, PW_ID_CORE, 0);
  while (!query.done) {
    // A result other than 0 is a timeout or an error. What arrived up to then stays in the list.
    if (pw_thread_loop_timed_wait(pw.loop, kPipeWireAnswerSeconds) != 0) break;
  }
  // Both hooks point into this stack frame, so they come off while the loop is still locked and
  // before the connection is ended.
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
  // JACK gives a null-terminated array, or null when nothing matches; the names are copied because
  // the array goes back through jack_free.
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

std::vector<std::string> jackDestination(jack_client_t* client, const std::string& clientName) {
  if (clientName.empty()) return jackPorts(client, JackPortIsPhysical | JackPortIsInput);
  std::vector<std::string> names;
  // The colon keeps the match to whole client names: "system:" takes "system:playback_1" but not
  // "system2:playback_1".
  const std::string prefix = clientName + ":";
  for (const std::string& name : jackPorts(client, JackPortIsInput))
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  return names;
}

std::vector<std::string> jackAudioClients(jack_client_t* client) {
  std::vector<std::string> clients;
  for (const std::string& name : jackPorts(client, JackPortIsInput)) {
    // JACK port names are "client:port", so "system:playback_1" gives "system"; a client with
    // several inputs is listed once, where its first port stood.
    const std::string owner = name.substr(0, name.find(':'));
    if (std::find(clients.begin(), clients.end(), owner) == clients.end()) clients.push_back(owner);
  }
  return clients;
}

namespace {

constexpr std::chrono::milliseconds kPulseAnswerWait{2000};

struct PulseQuery {
  std::vector<PulseSink> sinks;
  std::string defaultSink;
  int pending = 0;
};

}  // namespace

std::vector<PulseSink> pulseSinks(std::string& reason) {
  PulseQuery query;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    reason = "PulseAudio could not be asked";
    return {};
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vireplex");
  const auto deadline = std::chrono::steady_clock::now() + kPulseAnswerWait;
  // Runs the loop by hand until the condition holds, the deadline passes or the loop fails. The
  // condition is asked once more at the end, so an answer in the last round still counts. The
  // connection and the queries share one deadline.
  auto waitUntil = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // The iteration does not block, so the deadline is looked at about every 2 ms even when the
      // server says nothing.
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  };
  bool ready = false;
  // Without autospawn, asking for the list does not start a server where none runs.
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    // The wait also ends when the context fails or is terminated; the second look at the state
    // tells that from being ready.
    ready = waitUntil([&] {
              const pa_context_state_t state = pa_context_get_state(context);
              return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            }) &&
            pa_context_get_state(context) == PA_CONTEXT_READY;
  }
  if (ready) {
    // One count for each request below. It falls when the request's final reply comes, or at once
    // when the request could not be made.
    query.pending = 2;
    auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
      auto* q = static_cast<PulseQuery*>(data);
      if (info && info->default_sink_name) q->defaultSink = info->default_sink_name;
      --q->pending;
    };
    auto onSink = [](pa_context*, const pa_sink_info* info, int last, void* data) {
      auto* q = static_cast<PulseQuery*>(data);
      // The closing call carries no sink: a positive value ends the list, a negative one reports
      // an error, and either way this request is over.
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
    // A list cut off by the deadline is dropped whole and not passed on as if it were complete.
    if (!waitUntil([&] { return query.pending <= 0; })) query.sinks.clear();
    // Marked here and not in onSink, so it does not matter which of the two replies came first.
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

}  // namespace platform::servers
