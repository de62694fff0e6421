#include "tests/integration/JackRecorder.h"

#include <algorithm>

namespace test {

JackRecorder::~JackRecorder() {
  close();
}

bool JackRecorder::open(const std::string& server, double seconds) {
  close();
  jack_status_t status{};
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName);
  static int counter = 0;
  const std::string name = "vireplex-recorder-" + std::to_string(++counter);
  client_ = jack_client_open(name.c_str(), options, &status, server.c_str());
  if (!client_) return false;
  rate_ = jack_get_sample_rate(client_);
  const std::size_t capacity = static_cast<std::size_t>(seconds * rate_);
  for (auto& channel : samples_) channel.assign(capacity, 0.0f);
  periods_.assign(capacity / 16 + 1, {0, 0});
  written_ = 0;
  periodCount_ = 0;
  breaks_.assign(4096, 0);
  breakCount_ = 0;
  lastCycleStart_ = 0;
  lastFrames_ = 0;
  in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (!in_[0] || !in_[1] || jack_set_process_callback(client_, &JackRecorder::process, this) != 0 ||
      jack_set_xrun_callback(client_, &JackRecorder::onXrun, this) != 0 || jack_activate(client_) != 0) {
    close();
    return false;
  }
  return true;
}

bool JackRecorder::connect(const std::string& leftPort, const std::string& rightPort) {
  if (!client_) return false;
  return jack_connect(client_, leftPort.c_str(), jack_port_name(in_[0])) == 0 &&
         jack_connect(client_, rightPort.c_str(), jack_port_name(in_[1])) == 0;
}

void JackRecorder::close() {
  if (!client_) return;
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
}

void JackRecorder::noteBreak(std::size_t frame) {
  const std::size_t i = breakCount_.fetch_add(1);
  if (i < breaks_.size()) breaks_[i] = frame;
}

int JackRecorder::onXrun(void* self) {
  auto* r = static_cast<JackRecorder*>(self);
  r->noteBreak(r->written_.load(std::memory_order_acquire));
  return 0;
}

std::vector<std::size_t> JackRecorder::breaks() const {
  const std::size_t count = std::min(breakCount_.load(), breaks_.size());
  return {breaks_.begin(), breaks_.begin() + static_cast<long>(count)};
}

std::vector<bool> JackRecorder::judgeable(double marginSeconds) const {
  std::vector<bool> usable(frames(), true);
  const auto margin = static_cast<std::size_t>(marginSeconds * rate_);
  for (std::size_t b : breaks()) {
    const std::size_t from = b > margin ? b - margin : 0;
    for (std::size_t f = from; f < std::min(usable.size(), b + margin); ++f) usable[f] = false;
  }
  return usable;
}

// The port buffers this reads were written by the program's own JACK client in the same process,
// one client after the other in the order JACK's graph runs them. That order is kept by libjack's
// futexes, which ThreadSanitizer cannot see, so it would report the reads as a race; they are left
// unchecked: copied element by element here, uninstrumented, since a call to memcpy would be checked
// by the sanitizer's own copy.
__attribute__((no_sanitize("thread"), optimize("no-tree-loop-distribute-patterns"))) int
JackRecorder::process(jack_nframes_t frames, void* self) {
  auto* r = static_cast<JackRecorder*>(self);
  const std::size_t at = r->written_.load(std::memory_order_relaxed);
  // A cycle that did not follow the last one means the server skipped time.
  const jack_nframes_t cycleStart = jack_last_frame_time(r->client_);
  if (at > 0 && cycleStart != r->lastCycleStart_ + r->lastFrames_) r->noteBreak(at);
  r->lastCycleStart_ = cycleStart;
  // The server's period may change between two cycles.
  r->lastFrames_ = frames;
  const std::size_t n = std::min<std::size_t>(frames, r->samples_[0].size() - at);
  for (int c = 0; c < 2; ++c) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->in_[c], frames));
    float* out = r->samples_[c].data() + at;
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
  const std::size_t period = r->periodCount_.load(std::memory_order_relaxed);
  if (period < r->periods_.size()) {
    const auto now = Clock::now().time_since_epoch();
    r->periods_[period] = {at, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()};
    r->periodCount_.store(period + 1, std::memory_order_release);
  }
  r->written_.store(at + n, std::memory_order_release);
  return 0;
}

std::vector<float> JackRecorder::left() const {
  return {samples_[0].begin(), samples_[0].begin() + static_cast<long>(frames())};
}

std::vector<float> JackRecorder::right() const {
  return {samples_[1].begin(), samples_[1].begin() + static_cast<long>(frames())};
}

std::size_t JackRecorder::frameAt(Clock::time_point when) const {
  const std::size_t count = periodCount_.load(std::memory_order_acquire);
  if (count == 0 || rate_ == 0) return 0;
  const std::int64_t t =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  // The period that arrived last before `when`, and the time since it at the sample rate.
  std::size_t i = 0;
  while (i + 1 < count && periods_[i + 1].second <= t) ++i;
  const double since = static_cast<double>(t - periods_[i].second) / 1e9;
  const double frame = static_cast<double>(periods_[i].first) + since * rate_;
  return static_cast<std::size_t>(std::clamp(frame, 0.0, static_cast<double>(frames())));
}

JackRecorder::Clock::time_point JackRecorder::timeOfFrame(std::size_t frame) const {
  const std::size_t count = periodCount_.load(std::memory_order_acquire);
  if (count == 0 || rate_ == 0) return Clock::time_point{};
  std::size_t i = 0;
  while (i + 1 < count && periods_[i + 1].first <= frame) ++i;
  const double offset = (static_cast<double>(frame) - static_cast<double>(periods_[i].first)) / rate_;
  return Clock::time_point(std::chrono::nanoseconds(periods_[i].second)) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
}

}  // namespace test
