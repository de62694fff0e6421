/*
 * Tells a new port from others of the same name by comparing two listings: sources gives the keys
 * present before the port is made, and findOurs takes that list afterwards and keeps the address
 * of the one newcomer. connect and connected use that address as the sender of a subscription, so
 * they need a findOurs that returned true. Port lists are read afresh through ports() each time;
 * the state kept between calls is the handle, that address and a running count of announcements.
 */
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A sequencer client of our own beside RtMidi's ALSA port: it finds that port's address (RtMidi
// does not say it), lists and connects the inputs of other programs, and hears the sequencer's
// announcements of ports that appear. Owner's thread only.
class AlsaWatch {
 public:
  AlsaWatch() = default;
  AlsaWatch(AlsaWatch&& other) noexcept { *this = std::move(other); }
  // After close() the handle here is null, so the swap leaves `other` with null and only one
  // object ever closes the handle.
  AlsaWatch& operator=(AlsaWatch&& other) noexcept {
    if (this != &other) {
      close();
      std::swap(seq_, other.seq_);
      ours_ = other.ours_;
      known_ = other.known_;
      appeared_ = other.appeared_;
    }
    return *this;
  }
  ~AlsaWatch() { close(); }

  bool open() {
    close();
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      return false;
    }
    snd_seq_set_client_name(seq_, "Vireplex watch");
    // NO_EXPORT marks this port as not for other programs to connect, the same flag that makes
    // inputs() skip a port.
    const int port =
        snd_seq_create_simple_port(seq_, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    // A failure here does not fail open(); portsAppeared then simply has no announcements to
    // count.
    if (port >= 0) snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    return true;
  }
  // Stays false after open() until findOurs has settled on an address.
  bool isOpen() const { return seq_ != nullptr && known_; }
  void close() {
    if (seq_) snd_seq_close(seq_);
    seq_ = nullptr;
    ours_ = {};
    known_ = false;
    appeared_ = 0;
  }

  // The full names of the ports called clientName:portName, whoever's they are.
  std::vector<std::string> sources(const std::string& clientName, const std::string& portName) const {
    std::vector<std::string> found;
    for (const Port& p : ports())
      if (p.client == clientName && p.port == portName) found.push_back(p.key());
    return found;
  }

  // The one such port that was not there `before`; false when none or several appeared.
  bool findOurs(const std::vector<std::string>& before, const std::string& clientName,
                const std::string& portName) {
    if (!seq_) return false;
    int found = 0;
    for (const Port& p : ports()) {
      if (p.client != clientName || p.port != portName) continue;
      // Names may repeat, so addresses decide: with "128:0" in `before` and "128:0" and "130:0"
      // both matching now, only "130:0" counts and found is 1.
      if (std::find(before.begin(), before.end(), p.key()) != before.end()) continue;
      ours_ = p.address;
      ++found;
    }
    known_ = found == 1;
    // With two newcomers ours_ would hold whichever came last, so close() drops it along with the
    // handle; another attempt needs open() first.
    if (!known_) close();
    return known_;
  }

  std::vector<std::string> inputs() const {
    std::vector<std::string> names;
    // Both bits are required: the port accepts events, and other clients may subscribe it to a
    // source.
    const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    for (const Port& p : ports()) {
      if ((p.caps & wanted) != wanted || (p.caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      // Leaves out the system client, the client that owns our port, and this watching client.
      if (p.address.client == SND_SEQ_CLIENT_SYSTEM || p.address.client == ours_.client ||
          p.address.client == static_cast<unsigned char>(snd_seq_client_id(seq_)))
        continue;
      names.push_back(p.name());
    }
    return names;
  }

  bool connect(const std::string& input, std::string& reason) {
    snd_seq_addr_t dest{};
    if (!addressOf(input, dest)) {
      reason = "the port has gone";
      return false;
    }
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &ours_);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    const int result = snd_seq_subscribe_port(seq_, subscription);
    // -EBUSY means the subscription already exists, so connecting twice counts as success.
    if (result == 0 || result == -EBUSY) return true;
    reason = snd_strerror(result);
    return false;
  }

  bool connected(const std::string& input) {
    snd_seq_addr_t dest{};
    if (!addressOf(input, dest)) return false;
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &ours_);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    return snd_seq_get_port_subscription(seq_, subscription) == 0;
  }

  std::uint64_t portsAppeared() {
    // The 1 also fetches events still queued in the sequencer, and the loop ends when none is
    // pending, so this never waits.
    while (seq_ && snd_seq_event_input_pending(seq_, 1) > 0) {
      snd_seq_event_t* event = nullptr;
      if (snd_seq_event_input(seq_, &event) < 0 || !event) break;
      if (event->type == SND_SEQ_EVENT_PORT_START) ++appeared_;
    }
    // The total since open(), not the news since the last call; callers compare it with an earlier
    // value.
    return appeared_;
  }

 private:
  struct Port {
    snd_seq_addr_t address{};
    std::string client, port;
    unsigned caps = 0;
    std::string name() const { return client + ":" + port; }
    // Names can repeat across clients; the address cannot.
    std::string key() const { return std::to_string(address.client) + ":" + std::to_string(address.port); }
  };

  std::vector<Port> ports() const {
    std::vector<Port> found;
    if (!seq_) return found;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query returns the next higher number, so -1 starts before client 0; ports restart the
    // same way for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      snd_seq_port_info_set_client(port, id);
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq_, port) >= 0) {
        Port p;
        p.address.client = static_cast<unsigned char>(id);
        p.address.port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
        p.client = snd_seq_client_info_get_name(client);
        p.port = snd_seq_port_info_get_name(port);
        p.caps = snd_seq_port_info_get_capability(port);
        found.push_back(std::move(p));
      }
    }
    return found;
  }

  bool addressOf(const std::string& name, snd_seq_addr_t& address) const {
    // The first port with that name wins when several share it.
    for (const Port& p : ports()) {
      if (p.name() != name) continue;
      address = p.address;
      return true;
    }
    return false;
  }

  snd_seq_t* seq_ = nullptr;
  snd_seq_addr_t ours_{};
  bool known_ = false;
  std::uint64_t appeared_ = 0;
};

}  // namespace platform
