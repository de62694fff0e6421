/*
 * Feeds MIDI messages from a test into a JACK graph. send() puts them in a ring, and process(),
 * which JACK calls each period, moves them to the port's buffer. queued_ and sent_ count the two
 * ends, and waitSent() polls until they meet.
 */
#include "tests/integration/JackMidiSender.h"

#include <jack/midiport.h>

#include <algorithm>
#include <thread>

namespace test {

JackMidiSender::~JackMidiSender() {
  close();
}

bool JackMidiSender::open(const std::string& server) {
  close();
  jack_status_t status{};
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
  client_ = jack_client_open("vireplex-controller", options, &status, server.c_str());
  if (!client_) return false;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  // JACK takes a process callback only on an inactive client, so activation comes last.
  if (!out_ || jack_set_process_callback(client_, &JackMidiSender::process, this) != 0 ||
      jack_activate(client_) != 0) {
    close();
    return false;
  }
  return true;
}

bool JackMidiSender::connect(const std::string& destination) {
  return client_ && jack_connect(client_, jack_port_name(out_), destination.c_str()) == 0;
}

void JackMidiSender::close() {
  if (!client_) return;
  // Deactivating first ends the calls to process(), which uses out_.
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
  out_ = nullptr;
}

bool JackMidiSender::send(const std::vector<unsigned char>& bytes) {
  Message m;
  m.size = std::min<std::size_t>(bytes.size(), m.bytes.size());
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(m.size), m.bytes.begin());
  // A refused message isn't counted, or waitSent() would wait for it in vain.
  if (!ring_.push(m)) return false;
  ++queued_;
  return true;
}

bool JackMidiSender::waitSent(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (sent_.load() < queued_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Room is checked before pop(), so a message leaves the ring only when it can be written. With 256
// frames and 300 waiting, at most 256 go out now, at frames 0 to 255.
int JackMidiSender::process(jack_nframes_t frames, void* self) {
  auto* sender = static_cast<JackMidiSender*>(self);
  void* buffer = jack_port_get_buffer(sender->out_, frames);
  jack_midi_clear_buffer(buffer);
  Message m;
  std::uint64_t n = 0;
  // Each message at a frame of its own, in order; what does not fit waits for the next period.
  while (n < frames && jack_midi_max_event_size(buffer) >= 3 && sender->ring_.pop(m)) {
    jack_midi_event_write(buffer, static_cast<jack_nframes_t>(n), m.bytes.data(), m.size);
    ++n;
  }
  sender->sent_.fetch_add(n);
  return 0;
}

}  // namespace test
