/*
 * Plays the part of the system's MIDI service, accepting or refusing opens, sends and connections
 * as the test has set its fields. Rounds and taken batches are both measured as differences in the
 * length of `messages`, so clearing it midway would upset the counts. The mutex covers the log and
 * the batch lists, while the atomics let deliveryRound and messagesTaken answer without locking.
 */
#include "support/RecordingMidiBackend.h"

#include <algorithm>

namespace test {

bool RecordingMidiBackend::openVirtualPort(const std::string& clientName, const std::string& portName,
                                           std::string& reason) {
  ++openTries;
  if (!refuseOpenWith.empty()) {
    reason = refuseOpenWith;
    return false;
  }
  opened.push_back(clientName + ":" + portName);
  portOpen = true;
  return true;
}

void RecordingMidiBackend::closePort() {
  ++closes;
  portOpen = false;
}

bool RecordingMidiBackend::sendMessage(const Message& bytes, std::string& reason) {
  if (!refuseSendWith.empty()) {
    reason = refuseSendWith;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  messages.push_back(bytes);
  sentAt.push_back(Clock::now());
  return true;
}

std::optional<std::uint64_t> RecordingMidiBackend::deliveryRound() const {
  if (!inRounds_) return std::nullopt;
  return round_.load();
}

void RecordingMidiBackend::nextRound() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first call only marks a start: 2 sends, nextRound, 3 sends, nextRound gives round sizes
  // {3}.
  if (inRounds_) roundSizes_.push_back(messages.size() - roundStart_);
  roundStart_ = messages.size();
  inRounds_ = true;
  ++round_;
}

std::vector<std::size_t> RecordingMidiBackend::roundSizes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return roundSizes_;
}

std::optional<std::uint64_t> RecordingMidiBackend::messagesTaken() const {
  if (!counting_) return std::nullopt;
  return taken_.load();
}

void RecordingMidiBackend::takeOutstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  // taken_ is a running total: 4 sends, a take, 3 more sends and a take give 7 - 4 = 3. The first
  // take is not listed, so takenBatches holds {3}.
  const std::size_t batch = messages.size() - static_cast<std::size_t>(taken_.load());
  if (counting_) takenBatches_.push_back(batch);
  taken_ = messages.size();
  // Set after taken_, so a thread that sees counting already finds the new total.
  counting_ = true;
}

std::vector<std::size_t> RecordingMidiBackend::takenBatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return takenBatches_;
}

bool RecordingMidiBackend::connectTo(const std::string& input, std::string& reason) {
  if (refuseConnects > 0) {
    // The refusals run out: with refuseConnects at 2, the third attempt connects.
    --refuseConnects;
    reason = "refused";
    return false;
  }
  connected.push_back(input);
  return true;
}

bool RecordingMidiBackend::connectedTo(const std::string& input) {
  return std::find(connected.begin(), connected.end(), input) != connected.end();
}

}  // namespace test
