#include "platform/midi/MidiOut.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"
#include "platform/midi/RtMidiPort.h"

namespace platform {

namespace {

const char* const kModule = "MidiOut";

int clampTo(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

// A status byte first; the rest data bytes, except the end marker of a system exclusive message.
bool wellFormed(const std::vector<unsigned char>& bytes) {
  if (bytes.empty() || bytes.front() < 0x80) return false;
  auto dataEnd = bytes.end();
  if (bytes.front() == 0xF0 && bytes.size() > 1 && bytes.back() == 0xF7) --dataEnd;
  return std::all_of(bytes.begin() + 1, dataEnd, [](unsigned char b) { return b < 0x80; });
}

}  // namespace

MidiOut::MidiOut(std::string clientName) : MidiOut(std::move(clientName), makeRtMidiBackend()) {}

MidiOut::MidiOut(std::string clientName, std::unique_ptr<MidiBackend> backend)
    : clientName_(std::move(clientName)), backend_(std::move(backend)) {}

MidiOut::~MidiOut() {
  closePort();
}

bool MidiOut::openVirtualPort(const std::string& portName) {
  closePort();
  if (straight_) return true;
  std::string reason = "no MIDI backend";
  open_ = backend_ && backend_->openVirtualPort(clientName_, portName, reason);
  if (open_ && !startSender(reason)) {
    backend_->closePort();
    open_ = false;
  }
  if (!open_) {
    logError(kModule, "couldn't open virtual port \"" + portName + "\": " + reason);
    return false;
  }
  portName_ = portName;
  return true;
}

void MidiOut::setBackend(std::unique_ptr<MidiBackend> backend) {
  closePort();
  backend_ = std::move(backend);
}

void MidiOut::sendStraightTo(SendTap sink) {
  closePort();
  straight_ = std::move(sink);
}

void MidiOut::closePort() {
  lost_.forget();
  closeHeld();
}

void MidiOut::closeHeld() {
  if (!open_) return;
  stopSender();
  backend_->closePort();
  open_ = false;
  portName_.clear();
}

void MidiOut::sendNoteOn(int channel, int pitch, int velocity) {
  sendChannelMessage(0x90, channel, pitch, velocity);
}

void MidiOut::sendNoteOff(int channel, int pitch, int velocity) {
  sendChannelMessage(0x80, channel, pitch, velocity);
}

void MidiOut::sendControlChange(int channel, int control, int value) {
  sendChannelMessage(0xB0, channel, control, value);
}

void MidiOut::sendPitchBend(int channel, int value) {
  const int bend = clampTo(value, 0, 16383);
  sendChannelMessage(0xE0, channel, bend & 0x7F, (bend >> 7) & 0x7F);
}

void MidiOut::sendMessage(const std::vector<unsigned char>& bytes) {
  if ((!open_ && !straight_) || bytes.empty()) return;
  if (!wellFormed(bytes)) {
    logError(kModule, "couldn't send message: refused, it is not a status byte followed by data bytes");
    return;
  }
  deliver(bytes);
}

void MidiOut::connectTo(std::vector<std::string> patterns, std::vector<std::string> ownClients) {
  connectPatterns_ = std::move(patterns);
  ownClients_ = std::move(ownClients);
  if (connectPatterns_.empty() || !open_ || !backend_) return;
  portsSeen_ = backend_->portsAppeared();
  connectRetries_ = kConnectRetries;
  if (connectMatching() == 0 && !connectRetrying_) {
    std::string listed;
    for (const std::string& pattern : connectPatterns_)
      listed += (listed.empty() ? "\"" : ", \"") + pattern + "\"";
    logNotice(kModule,
              "no MIDI input matches " + listed + ": \"" + portName_ +
                  "\" is connected to nothing yet; inputs that match are connected when they appear");
    return;
  }
  // Some matched: a pattern that matched nothing (misspelt, or its program not started yet) is said
  // on its own.
  const std::vector<std::string> inputs = backend_->midiInputs();
  for (const std::string& pattern : connectPatterns_) {
    const bool matched = std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
      const std::string client = input.substr(0, input.find(':'));
      return input.find(pattern) != std::string::npos &&
             std::find(ownClients_.begin(), ownClients_.end(), client) == ownClients_.end();
    });
    if (!matched)
      logNotice(kModule, "no MIDI input matches \"" + pattern +
                             "\" yet; inputs that match are connected when they appear");
  }
}

void MidiOut::service() {
  if (!backend_) return;
  std::string reason;
  if (open_ && backend_->portLost(reason)) {
    dropSender();
    backend_->closePort();
    open_ = false;
    lost_.lose(portName_, reason, LostPort::Clock::now());
    portName_.clear();
    return;
  }
  if (lost_.due(LostPort::Clock::now())) reopen();
  if (connectPatterns_.empty() || !open_) return;
  const std::uint64_t appeared = backend_->portsAppeared();
  if (appeared != portsSeen_) {
    portsSeen_ = appeared;
    connectRetries_ = kConnectRetries;
  } else if (!connectRetrying_ || connectRetries_ == 0) {
    return;
  }
  --connectRetries_;
  connectMatching();
}

void MidiOut::reopen() {
  // Each try is quiet; the line comes when it opens.
  std::string reason;
  if (!backend_->openVirtualPort(clientName_, lost_.portName(), reason)) return;
  if (!startSender(reason)) {
    backend_->closePort();
    return;
  }
  open_ = true;
  portName_ = lost_.portName();
  lost_.back();
  // Its connections went with the server: the inputs that match are joined again, as at the start.
  if (connectPatterns_.empty()) return;
  portsSeen_ = backend_->portsAppeared();
  connectRetries_ = kConnectRetries;
  connectMatching();
}

int MidiOut::connectMatching() {
  int made = 0;
  connectRetrying_ = false;
  for (const std::string& input : backend_->midiInputs()) {
    const std::string client = input.substr(0, input.find(':'));
    if (std::find(ownClients_.begin(), ownClients_.end(), client) != ownClients_.end()) continue;
    const bool matches =
        std::any_of(connectPatterns_.begin(), connectPatterns_.end(),
                    [&](const std::string& p) { return input.find(p) != std::string::npos; });
    if (!matches || backend_->connectedTo(input)) continue;
    std::string reason;
    if (backend_->connectTo(input, reason)) {
      logNotice(kModule, "\"" + portName_ + "\" connected to \"" + input + "\"");
      ++made;
    } else if (connectRetries_ > 0) {
      // A JACK client's port is there a moment before the client runs, and refuses until then.
      connectRetrying_ = true;
    } else {
      logWarning(kModule, "couldn't connect \"" + portName_ + "\" to \"" + input + "\": " + reason);
    }
  }
  return made;
}

bool MidiOut::flush(std::chrono::milliseconds limit) {
  if (!open_) return true;
  bool drained = false;
  {
    Lock lock(mutex_);
    const Clock::time_point deadline = Clock::now() + limit;
    while (!(queue_.empty() && !sending_) && lock.waitUntil(settled_, deadline) != std::cv_status::timeout) {
    }
    drained = queue_.empty() && !sending_;
  }
  reportFailures();
  return drained;
}

void MidiOut::sendChannelMessage(int statusBase, int channel, int data1, int data2) {
  if (!open_ && !straight_) return;
  const int status = statusBase + clampTo(channel, 1, 16) - 1;
  deliver({static_cast<unsigned char>(status), static_cast<unsigned char>(clampTo(data1, 0, 127)),
           static_cast<unsigned char>(clampTo(data2, 0, 127))});
}

void MidiOut::deliver(std::vector<unsigned char> bytes) {
  if (straight_) {
    straight_(bytes);
    return;
  }
  std::vector<std::string> failures;
  bool wasIdle = false, reportFull = false, queued = false;
  if (sendTap_) {
    Lock lock(mutex_);
    queued = queue_.size() < kQueueLimit;
  }
  if (queued) sendTap_(bytes);
  {
    Lock lock(mutex_);
    failures.swap(failures_);
    if (queue_.size() < kQueueLimit) {
      // A sender with messages still queued comes back for this one by itself: no wake-up per message.
      wasIdle = queue_.empty();
      queue_.push_back(std::move(bytes));
      queueFullReported_ = false;
    } else if (!queueFullReported_) {
      queueFullReported_ = reportFull = true;
    }
  }
  if (wasIdle) wake_.notify_one();
  for (const std::string& reason : failures) logError(kModule, "couldn't send message: " + reason);
  if (reportFull) {
    logError(kModule, "couldn't send message: more than " + std::to_string(kQueueLimit) +
                          " messages are waiting to go out; later ones are dropped until there is room");
  }
}

bool MidiOut::startSender(std::string& reason) {
  {
    Lock lock(mutex_);
    queue_.clear();
    sending_ = stopping_ = abandon_ = queueFullReported_ = false;
    recent_.fill(Sent{});
    recentNext_ = 0;
    handedOn_ = lostInService_ = 0;
  }
  try {
    sender_ = std::thread(&MidiOut::senderLoop, this);
  } catch (const std::exception& e) {
    reason = std::string("no thread to send from: ") + e.what();
    return false;
  }
  return true;
}

void MidiOut::stopSender() {
  std::size_t left = 0;
  {
    Lock lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    const Clock::time_point deadline = Clock::now() + kDrainLimit;
    while (!(queue_.empty() && !sending_) && lock.waitUntil(settled_, deadline) != std::cv_status::timeout) {
    }
    if (!(queue_.empty() && !sending_)) {
      abandon_ = true;
      left = queue_.size();
      queue_.clear();
      wake_.notify_one();
    }
  }
  sender_.join();
  reportFailures();
  if (left > 0) {
    logError(kModule,
             "couldn't send " + std::to_string(left) + " messages: the port closed before they went out");
  }
}

void MidiOut::dropSender() {
  {
    Lock lock(mutex_);
    abandon_ = true;
    queue_.clear();
    wake_.notify_one();
  }
  sender_.join();
  Lock lock(mutex_);
  failures_.clear();
}

void MidiOut::senderLoop() {
  Lock lock(mutex_);
  for (;;) {
    while (!stopping_ && !abandon_ && queue_.empty()) lock.wait(wake_);
    if (abandon_ || queue_.empty()) return;  // told to drop the rest, or stopping with all sent
    if (!waitForTurn(lock)) continue;
    std::vector<unsigned char> message = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    lock.unlock();

    std::string reason;
    const bool sent = backend_->sendMessage(message, reason);
    // Read once the message is out, so the pace counts from no earlier than its delivery.
    const Sent record{Clock::now(), backend_->deliveryRound()};

    lock.lock();
    sending_ = false;
    recent_[recentNext_] = record;
    recentNext_ = (recentNext_ + 1) % recent_.size();
    if (sent) ++handedOn_;
    if (!sent) failures_.push_back(std::move(reason));
    settled_.notify_all();
  }
}

// Holds the next message until the one kPaceMessages before it went out at least kPaceWindow ago
// and the service has taken all but kPaceMessages - 1 of those handed on, however late or seldom it
// runs; or, with a service that only says when it delivers in rounds, until two rounds have begun
// since (the first may have been under way already, its messages taken). False when told to stop
// waiting.
bool MidiOut::waitForTurn(Lock& lock) {
  const Sent oldest = recent_[recentNext_];
  const Clock::time_point notBefore = oldest.at + kPaceWindow;
  const std::optional<std::uint64_t> takenBefore = backend_->messagesTaken();
  const std::optional<std::uint64_t> roundBefore = backend_->deliveryRound();
  for (;;) {
    if (abandon_) return false;
    const Clock::time_point now = Clock::now();
    bool roundDone = true;
    if (const std::optional<std::uint64_t> taken = backend_->messagesTaken()) {
      roundDone = handedOn_ < *taken + lostInService_ + kPaceMessages;
      // Rounds go by and nothing more is taken: what is still out was lost on the way, and waiting
      // for it would stop the port for good.
      const std::optional<std::uint64_t> round = backend_->deliveryRound();
      if (!roundDone && takenBefore && *taken == *takenBefore && round && roundBefore &&
          *round >= *roundBefore + kLostAfterRounds) {
        lostInService_ = handedOn_ - *taken;
        roundDone = true;
      }
    } else if (oldest.round) {
      const std::optional<std::uint64_t> round = backend_->deliveryRound();
      roundDone = !round || *round >= *oldest.round + 2;
    }
    if (now >= notBefore && roundDone) return true;
    // Rounds are not announced: look again soon, well inside one.
    const Clock::time_point until = now < notBefore ? notBefore : now + std::chrono::microseconds(500);
    lock.waitUntil(wake_, until);
  }
}

void MidiOut::reportFailures() {
  std::vector<std::string> failures;
  {
    Lock lock(mutex_);
    failures.swap(failures_);
  }
  for (const std::string& reason : failures) logError(kModule, "couldn't send message: " + reason);
}

}  // namespace platform
