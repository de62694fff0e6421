/*
 * Runs a throwaway audio stack in a temporary folder and records what its default sink plays.
 * start() makes the folder, then brings up the bus, the servers and the sink in turn, each step
 * waiting until the one before it answers. Every program is launched through the same environment
 * entries, and each launch or failed step adds a file to the list that log() reads. The recorder
 * needs a session already up: it streams raw samples to a file, while its own thread watches the
 * file grow and notes when frames came, and those notes later turn frame numbers into times and
 * back.
 */
#include "tests/integration/PipeWireSession.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace test {
using namespace std::chrono_literals;

namespace {

// Gives env the NAME=value entries first and the program after them, since env runs the first word
// that is not an assignment: env HOME=/x pactl info runs pactl with HOME changed.
std::vector<std::string> withEnvironment(const std::vector<std::string>& environment,
                                         const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace

PipeWireSession::~PipeWireSession() {
  stop();
}

std::vector<std::string> PipeWireSession::environment() const {
  // HOME and the XDG folders too: wireplumber keeps its state there, and the user's must stay as it is.
  return {"XDG_RUNTIME_DIR=" + folder_,
          "PIPEWIRE_RUNTIME_DIR=" + folder_,
          "PIPEWIRE_REMOTE=pipewire-0",
          "PULSE_RUNTIME_PATH=" + folder_ + "/pulse",
          "PULSE_SERVER=unix:" + folder_ + "/pulse/native",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/bus",
          "HOME=" + folder_ + "/home",
          "XDG_CONFIG_HOME=" + folder_ + "/config",
          "XDG_STATE_HOME=" + folder_ + "/state",
          "XDG_DATA_HOME=" + folder_ + "/data",
          "XDG_CACHE_HOME=" + folder_ + "/cache"};
}

bool PipeWireSession::start() {
  // A second start() begins from nothing: the earlier servers, folder and logs go first.
  stop();
  // A writable array, because mkdtemp replaces the X's in place.
  char name[] = "/tmp/vireplex-pipewire-XXXXXX";
  if (!mkdtemp(name)) return false;
  folder_ = name;
  ::chmod(folder_.c_str(), 0700);
  boost::system::error_code ignored;
  boost::filesystem::create_directories(folder_ + "/home", ignored);
  // On failure the folder and the log list stay, so that log() can still tell what went wrong;
  // stop() or the destructor clears them.
  if (bringUp()) return true;
  return false;
}

bool PipeWireSession::bringUp() {
  const std::string file = folder_ + "/dbus-daemon.log";
  logs_.emplace_back("dbus-daemon", file);
  if (!bus_.start(withEnvironment(environment(), {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                  "--address=unix:path=" + folder_ + "/bus"}),
                  file) ||
      !waitFor([&] { return boost::filesystem::exists(folder_ + "/bus"); }, 20s))
    return false;
  return startServers() && addSink();
}

bool PipeWireSession::startServers() {
  ++starts_;
  auto launch = [&](ChildProcess& process, const std::string& part, const std::vector<std::string>& argv) {
    // The start number keeps a restart from writing over earlier output: pipewire1.log, then
    // pipewire2.log, listed as "pipewire (start 2)".
    const std::string file = folder_ + "/" + part + std::to_string(starts_) + ".log";
    logs_.emplace_back(part + (starts_ == 1 ? "" : " (start " + std::to_string(starts_) + ")"), file);
    return process.start(withEnvironment(environment(), argv), file);
  };
  // A killed server leaves its socket behind; only one that answers counts.
  const auto answers = [&] { return client({"pw-cli", "info", "0"}).exitCode == 0; };
  // The other two are clients of pipewire, so they are launched only once it answers.
  if (!launch(pipewire_, "pipewire", {"pipewire"}) || !waitFor(answers, 20s)) return false;
  if (!launch(wireplumber_, "wireplumber", {"wireplumber"}) ||
      !launch(pulse_, "pipewire-pulse", {"pipewire-pulse"}))
    return false;
  RunResult info;
  // The wait's own result is not needed: info keeps the last attempt, and step() judges that by
  // its exit code and logs its output.
  waitFor([&] { return (info = client({"pactl", "info"})).exitCode == 0; }, 30s);
  pulseAnswered_ = std::chrono::steady_clock::now();
  return step("pactl info", info);
}

bool PipeWireSession::step(const std::string& what, const RunResult& result) {
  if (result.exitCode == 0) return true;
  // The list grows with each failure, so its size gives a fresh name: after the bus and three
  // servers, the first failure goes to step4.log.
  const std::string file = folder_ + "/step" + std::to_string(logs_.size()) + ".log";
  std::ofstream(file) << result.output;
  logs_.emplace_back(what + " failed", file);
  return false;
}

bool PipeWireSession::addSink() {
  if (!step("the null sink", client({"pactl", "load-module", "module-null-sink",
                                     std::string("sink_name=") + kSink, "rate=48000", "channels=2"})) ||
      !step("its choice as the default", client({"pactl", "set-default-sink", kSink})))
    return false;
  // A JACK client's physical playback, once the session manager has the sink in the graph; PipeWire's
  // JACK names the sink's ports "<sink> Audio/Sink sink:playback_FL".
  RunResult ports;
  const bool listed = waitFor(
      [&] {
        ports = client({"pw-jack", "jack_lsp"});
        std::istringstream lines(ports.output);
        for (std::string line; std::getline(lines, line);)
          if (line.rfind(kSink, 0) == 0 && line.find(":playback_FR") != std::string::npos) return true;
        return false;
      },
      30s);
  // jack_lsp can succeed without listing the sink, yet step() looks only at the exit code; a 0
  // becomes 1 here, and a real error code is kept.
  if (!listed) ports.exitCode = ports.exitCode == 0 ? 1 : ports.exitCode;
  return step("the sink's JACK ports (pw-jack jack_lsp)", ports);
}

void PipeWireSession::killServers() {
  for (ChildProcess* server : {&pulse_, &wireplumber_, &pipewire_}) {
    if (server->running()) ::kill(server->pid(), SIGKILL);
    server->stop(0ms);
  }
}

bool PipeWireSession::restartServers() {
  killServers();
  return startServers();
}

void PipeWireSession::stop() {
  // An empty folder name means nothing was started, so calling this twice, or after mkdtemp
  // failed, does nothing.
  if (folder_.empty()) return;
  for (ChildProcess* server : {&pulse_, &wireplumber_, &pipewire_}) server->stop();
  bus_.stop();
  boost::system::error_code ignored;
  // The log files go with the folder, so log() has to be read before stop().
  boost::filesystem::remove_all(folder_, ignored);
  folder_.clear();
  logs_.clear();
  starts_ = 0;
}

std::string PipeWireSession::log() const {
  std::ostringstream text;
  text << "private PipeWire in " << folder_ << "\n";
  for (const auto& [part, file] : logs_) text << "--- " << part << ":\n" << readFile(file) << "\n";
  return text.str();
}

RunResult PipeWireSession::client(const std::vector<std::string>& argv) const {
  return runProgram(withEnvironment(environment(), argv), 20s);
}

bool PipeWireSession::setSetting(const std::string& key, const std::string& value) const {
  return client({"pw-metadata", "-n", "settings", "0", key, value}).exitCode == 0;
}

std::string PipeWireSession::setting(const std::string& key) const {
  // "update: id:0 key:'clock.quantum' value:'1024' type:''"
  const std::string output = client({"pw-metadata", "-n", "settings", "0", key}).output;
  // Both quotes around the key belong to the mark, so a longer key that merely begins or ends with
  // this one does not match. The value then runs up to the next quote.
  const std::string mark = "key:'" + key + "' value:'";
  const std::size_t at = output.find(mark);
  if (at == std::string::npos) return "";
  const std::size_t from = at + mark.size();
  return output.substr(from, output.find('\'', from) - from);
}

std::string PipeWireSession::jackPorts() const {
  return client({"pw-jack", "jack_lsp"}).output;
}

SinkRecorder::~SinkRecorder() {
  stop();
}

// The shell is replaced by env, and env by pw-record, so process_ holds the recorder itself and
// stopping it leaves no shell in between. True only once a first frame has been seen.
bool SinkRecorder::start(const PipeWireSession& session, const std::string& file) {
  file_ = file;
  // Raw samples on standard output; its messages would land among them, so they go.
  std::string command = "exec env";
  for (const std::string& entry : session.environment()) command += " '" + entry + "'";
  command += std::string(" pw-record --target ") + PipeWireSession::kSink +
             " --latency 1024 --format f32 --rate " + std::to_string(kRate) + " --channels 2 - 2>/dev/null";
  if (!process_.start({"sh", "-c", command}, file_)) return false;
  // Set before the thread exists, as watch() would otherwise return at once.
  watching_ = true;
  watcher_ = std::thread([this] { watch(); });
  return waitFor([this] { return frames() > 0; }, 20s);
}

void SinkRecorder::watch() {
  while (watching_) {
    struct stat info {};
    const auto now = Clock::now();
    if (::stat(file_.c_str(), &info) == 0) {
      // A frame is two 4-byte floats, so 8200 bytes make 1025 frames; a frame only partly written
      // is left for a later look.
      const std::size_t frames = static_cast<std::size_t>(info.st_size) / (2 * sizeof(float));
      std::lock_guard<std::mutex> lock(mutex_);
      if (frames > seen_) {
        // Stores the count before this look, which is the index of the first new frame: growth
        // from 0 to 1024 to 2048 gives entries for 0 and 1024.
        arrivals_.emplace_back(seen_, now);
        seen_ = frames;
      }
    }
    std::this_thread::sleep_for(2ms);
  }
}

void SinkRecorder::stop() {
  // Also guards the join, which must happen only once for each thread.
  if (!watching_) return;
  process_.stop();
  watching_ = false;
  watcher_.join();
}

std::size_t SinkRecorder::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::vector<float> SinkRecorder::left() const {
  const std::string bytes = readFile(file_);
  // Sized from the file, not from seen_, so there may be more samples here than frames() reports.
  std::vector<float> samples(bytes.size() / (2 * sizeof(float)));
  for (std::size_t f = 0; f < samples.size(); ++f)
    std::memcpy(&samples[f], bytes.data() + f * 2 * sizeof(float), sizeof(float));
  return samples;
}

std::vector<float> SinkRecorder::right() const {
  const std::string bytes = readFile(file_);
  std::vector<float> samples(bytes.size() / (2 * sizeof(float)));
  for (std::size_t f = 0; f < samples.size(); ++f)
    std::memcpy(&samples[f], bytes.data() + f * 2 * sizeof(float) + sizeof(float), sizeof(float));
  return samples;
}

SinkRecorder::Clock::time_point SinkRecorder::timeOfFrame(std::size_t frame) const {
  const auto framesLater = [](std::size_t frames) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / kRate));
  };
  std::lock_guard<std::mutex> lock(mutex_);
  if (arrivals_.empty()) return Clock::now();
  // The first arrival that starts at or after the frame; from there on, a->first - frame cannot
  // wrap below zero.
  auto first = std::lower_bound(arrivals_.begin(), arrivals_.end(), frame,
                                [](const auto& arrival, std::size_t f) { return arrival.first < f; });
  // Past the last arrival's first frame, time runs on at the nominal rate: 480 frames further is
  // 10 ms later.
  if (first == arrivals_.end()) return arrivals_.back().second + framesLater(frame - arrivals_.back().first);
  // Taken before the loop so that there is an answer even when this arrival lies more than 24000
  // frames on. For frame 1500 and an arrival starting at 2048, it is that arrival's time less 548
  // / 48000 s, about 11.4 ms.
  Clock::time_point best = first->second - framesLater(first->first - frame);
  for (auto a = first; a != arrivals_.end() && a->first - frame <= kRate / 2; ++a)
    best = std::min(best, a->second - framesLater(a->first - frame));
  return best;
}

std::size_t SinkRecorder::frameAt(Clock::time_point when) const {
  // The mutex is not recursive, and frames() and timeOfFrame() each lock it, so it must not be
  // held here.
  std::size_t low = 0, high = frames();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (timeOfFrame(middle) <= when) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // The first frame timed after `when`, or the frame count taken at the start if there is none;
  // the halving relies on times rising with the frame number.
  return low;
}

double SinkRecorder::secondsSpanned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // One arrival spans no time.
  if (arrivals_.size() < 2) return 0.0;
  return std::chrono::duration<double>(arrivals_.back().second - arrivals_.front().second).count();
}

}  // namespace test
