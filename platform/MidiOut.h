#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Where the bytes of an output port go: the system's MIDI service, or a recorder in tests.
// A backend never throws.
class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Creates a port that other programs see as a MIDI source. On failure returns false and
  // puts the reason into `reason`.
  virtual bool openVirtualPort(const std::string& clientName, const std::string& portName,
                               std::string& reason) = 0;
  virtual void closePort() = 0;
  // Sends one complete message at once. On failure returns false with the reason.
  virtual bool sendMessage(const std::vector<unsigned char>& bytes, std::string& reason) = 0;
};

// RtMidi: the ALSA sequencer when the system has one, otherwise a running JACK server (the one
// JACK_DEFAULT_SERVER names). It never starts a JACK server, and keeps the libraries' own console
// messages out of the log: a failure is reported once, through the reason.
std::unique_ptr<MidiBackend> makeRtMidiBackend();

// A MIDI output with a virtual port. Channels are 1..16.
//
// No byte that would be read as a status byte ever goes out as data: the typed sends clamp the
// channel to 1..16, notes, velocities, controllers and values to 0..127 and pitch bend to
// 0..16383; raw messages whose data bytes have the high bit set are refused.
//
// A port that could not be opened logs one error line; sends then reach nobody, silently.
class MidiOut {
 public:
  explicit MidiOut(std::string clientName);
  MidiOut(std::string clientName, std::unique_ptr<MidiBackend> backend);
  ~MidiOut();
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

  // Closes any port held first. False (and one error line) if the system refuses.
  bool openVirtualPort(const std::string& portName);
  void closePort();
  bool isOpen() const { return open_; }

  const std::string& clientName() const { return clientName_; }
  const std::string& portName() const { return portName_; }

  void sendNoteOn(int channel, int pitch, int velocity);
  void sendNoteOff(int channel, int pitch, int velocity);
  void sendControlChange(int channel, int control, int value);
  // value 0..16383, 8192 is the centre; sent low 7 bits first.
  void sendPitchBend(int channel, int value);
  // One complete message: a status byte, then data bytes below 128 (a system exclusive message
  // may end with 0xF7). Anything else is refused with an error line.
  void sendMessage(const std::vector<unsigned char>& bytes);

 private:
  void sendChannelMessage(int statusBase, int channel, int data1, int data2);
  void deliver(const std::vector<unsigned char>& bytes);

  std::string clientName_;
  std::string portName_;
  std::unique_ptr<MidiBackend> backend_;
  bool open_ = false;
};

}  // namespace platform
