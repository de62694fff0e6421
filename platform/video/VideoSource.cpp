// Sections, in order: GStreamer set up, and what is refused before decoding; the decoding chain and
// its pads; a frame taken from a sample; the cameras (devices, the one monitor, the source element,
// the listing); the live source; the render's reader of exact frames.

#include "platform/video/VideoSource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/ThreadAnnotations.h"
#include "platform/files/BoundedFile.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A camera's frames are taken at its rate up to this many a second.
constexpr int kMostCameraFrames = 30;

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    // pipewiresrc 0.3.65 trips the core's argument checks as a camera's caps are settled, and the
    // stream goes on; those lines would reach the player's terminal and tell them nothing. The
    // core's warnings and criticals stay out; what fails reaches us on the bus, with its reason.
    g_log_set_handler(
        "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

// Anything but a regular file is refused before GStreamer opens it, through the reader every file
// goes through: a FIFO would block the open for ever, a device never ends. GStreamer streams the file
// itself, so the cap is only what a file system holds.
constexpr FileKind kVideoFile{std::uint64_t{1} << 42, "a video"};

std::string notARegularFile(const std::string& path) {
  BoundedFile file;
  if (!file.open(path, kVideoFile)) {
    if (file.refusal() == FileRefusal::Missing) return "there is no such file";
    if (file.refusal() == FileRefusal::Folder) return "it is a folder, not a video";
    return file.reason();
  }
  if (file.size() == 0) return "the file is empty";
  return "";
}

// GStreamer's sentences, made the reason part of one line.
std::string reasonOf(const GError* error) {
  std::string text = error && error->message ? error->message : "the video cannot be decoded";
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string sizeRefusal(int width, int height) {
  if (width <= kLargestVideoSide && height <= kLargestVideoSide &&
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kLargestVideoPixels)
    return "";
  return std::to_string(width) + " x " + std::to_string(height) + " pixels is more than the " +
         std::to_string(kLargestVideoSide) + " pixels a side and " + std::to_string(kLargestVideoPixels) +
         " pixels (3840 x 2160) a video may have";
}

struct Unref {
  void operator()(GstElement* element) const {
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};
using PipelinePtr = std::unique_ptr<GstElement, Unref>;

// What the decoding callbacks share with the one who built the pipeline.
struct Decoding {
  std::atomic<bool> linked{false};
  Mutex mutex;
  std::string refusal VX_GUARDED_BY(mutex);
  void refuse(const std::string& reason) {
    Lock lock(mutex);
    if (refusal.empty()) refusal = reason;
  }
  std::string refused() {
    Lock lock(mutex);
    return refusal;
  }
};

struct Chain {
  PipelinePtr pipeline;
  GstElement* sink = nullptr;  // owned by the pipeline
};

// The sizes the container gives are judged before a decoder is chosen, so a header that claims a
// huge picture never has its frames allocated.
gboolean autoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    int width = 0, height = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height)) {
      const std::string refusal = sizeRefusal(width, height);
      if (!refusal.empty()) {
        decoding->refuse(refusal);
        return FALSE;
      }
    }
  }
  return TRUE;
}

struct PadContext {
  GstElement* pipeline;
  GstElement* convert;
  Decoding* decoding;
};

// The first raw video stream goes to the picture's chain; anything else (sound, a second video) is
// let run into a sink that drops it, so a demuxer never stops for a stream nobody reads.
void padAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* context = static_cast<PadContext*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const char* media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  const bool video = g_str_has_prefix(media, "video/x-raw");
  gst_caps_unref(caps);
  if (video && !context->decoding->linked.exchange(true)) {
    GstPad* sinkPad = gst_element_get_static_pad(context->convert, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    return;
  }
  GstElement* drop = gst_element_factory_make("fakesink", nullptr);
  g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(context->pipeline), drop);
  gst_element_sync_state_with_parent(drop);
  GstPad* sinkPad = gst_element_get_static_pad(drop, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// source ! decodebin ! videoconvert ! videoscale ! RGB ! appsink. The contexts must outlive the
// pipeline. A camera's frames are shown as they come (no clock to wait for) and held to 30 a second by
// their arrival (newSample): PipeWire's source (0.3.65) may give frames without timestamps, which a
// rate element drops and a clocked sink stalls on.
bool buildChain(GstElement* source, bool live, Decoding& decoding, PadContext& context, Chain& chain,
                std::string& reason) {
  initialise();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  chain.pipeline.reset(pipeline);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* rate = gst_element_factory_make("identity", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!source || !decode || !convert || !scale || !rate || !sink) {
    for (GstElement* e : {source, decode, convert, scale, rate, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    reason = "GStreamer lacks a part a video needs (decodebin, videoconvert, videoscale, videorate, appsink)";
    return false;
  }
  gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, scale, rate, sink, nullptr);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "pixel-aspect-ratio",
                                      GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(sink, "caps", caps, "max-buffers", kQueuedVideoFrames, "drop", TRUE, "sync",
               live ? FALSE : TRUE, nullptr);
  gst_caps_unref(caps);
  if (!gst_element_link(source, decode) || !gst_element_link_many(convert, scale, rate, sink, nullptr)) {
    reason = "GStreamer cannot join the parts of a video's pipeline";
    return false;
  }
  context = PadContext{pipeline, convert, &decoding};
  g_signal_connect(decode, "autoplug-continue", G_CALLBACK(autoplugContinue), &decoding);
  g_signal_connect(decode, "pad-added", G_CALLBACK(padAdded), &context);
  chain.sink = sink;
  return true;
}

// Where in the file a sample lies.
std::int64_t streamTime(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return -1;
  if (!segment) return static_cast<std::int64_t>(GST_BUFFER_PTS(buffer));
  const guint64 t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  return t == GST_CLOCK_TIME_NONE ? -1 : static_cast<std::int64_t>(t);
}

// The sample made a frame covering width x height; false with the reason when it is not one.
bool frameFrom(GstSample* sample, int width, int height, VideoFrame& frame, std::string& reason) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) {
    reason = "GStreamer gave a frame without its size";
    return false;
  }
  reason = sizeRefusal(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  if (!reason.empty()) return false;
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
    reason = "GStreamer gave a frame that cannot be read";
    return false;
  }
  coverScale(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
             GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
             GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0), width, height, frame.rgb);
  gst_video_frame_unmap(&mapped);
  frame.width = width;
  frame.height = height;
  frame.mediaNanos = streamTime(sample);
  return true;
}

// The message of an error on the bus, or empty.
std::string busError(GstBus* bus, GstClockTime wait) {
  GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_ERROR);
  if (!message) return "";
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string reason = reasonOf(error);
  g_clear_error(&error);
  gst_message_unref(message);
  return reason;
}

struct Device {
  CameraInfo info;
  GstDevice* device = nullptr;  // a reference of ours
};

std::vector<Device> cameraDevices(GstDeviceMonitor* monitor) {
  std::vector<Device> pipewire, v4l2;
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* d = devices; d; d = d->next) {
    auto* device = GST_DEVICE(d->data);
    Device entry;
    gchar* name = gst_device_get_display_name(device);
    entry.info.name = name ? name : "camera";
    g_free(name);
    entry.info.viaPipeWire = std::strstr(G_OBJECT_TYPE_NAME(device), "PipeWire") != nullptr;
    if (GstStructure* properties = gst_device_get_properties(device)) {
      gboolean isDefault = FALSE;
      if (gst_structure_get_boolean(properties, "is-default", &isDefault)) entry.info.isDefault = isDefault;
      gst_structure_free(properties);
    }
    entry.device = GST_DEVICE(gst_object_ref(device));
    (entry.info.viaPipeWire ? pipewire : v4l2).push_back(entry);
  }
  g_list_free_full(devices, gst_object_unref);
  std::vector<Device> chosen = pipewire.empty() ? v4l2 : pipewire;
  for (Device& other : pipewire.empty() ? pipewire : v4l2) gst_object_unref(other.device);
  // The default first; with none said, the first one offered is.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const Device& a, const Device& b) { return a.info.isDefault && !b.info.isDefault; });
  if (!chosen.empty()) chosen.front().info.isDefault = true;
  for (std::size_t i = 1; i < chosen.size(); ++i) chosen[i].info.isDefault = false;
  return chosen;
}

void release(std::vector<Device>& devices) {
  for (Device& d : devices) gst_object_unref(d.device);
  devices.clear();
}

// One for the whole process, started on first use and never stopped: stopping PipeWire's device
// provider (PipeWire 0.3.65) corrupts the heap now and then as its thread ends.
GstDeviceMonitor* cameraMonitor() {
  static GstDeviceMonitor* monitor = [] {
    initialise();
    GstDeviceMonitor* m = gst_device_monitor_new();
    gst_device_monitor_add_filter(m, "Video/Source", nullptr);
    gst_device_monitor_start(m);
    return m;
  }();
  return monitor;
}

// WirePlumber links a stream only to a node of its own media type, and PipeWire's GStreamer source
// (0.3.65) leaves its stream's type unsaid: without it the session manager finds no camera for it and
// destroys the stream, and no frame ever comes.
void sayVideoStream(GstElement* element) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties")) return;
  GstStructure* properties = nullptr;
  g_object_get(element, "stream-properties", &properties, nullptr);
  if (!properties) properties = gst_structure_new_empty("props");
  gst_structure_set(properties, "media.type", G_TYPE_STRING, "Video", "media.category", G_TYPE_STRING,
                    "Capture", "media.role", G_TYPE_STRING, "Camera", nullptr);
  g_object_set(element, "stream-properties", properties, nullptr);
  gst_structure_free(properties);
}

// The source element of the camera called `name` (the default for an empty name), or nullptr.
GstElement* cameraElement(GstDeviceMonitor* monitor, const std::string& name, std::string& found) {
  std::vector<Device> devices = cameraDevices(monitor);
  GstElement* element = nullptr;
  for (const Device& d : devices) {
    if (name.empty() ? d.info.isDefault : d.info.name == name) {
      element = gst_device_create_element(d.device, nullptr);
      if (element && d.info.viaPipeWire) sayVideoStream(element);
      found = d.info.name;
      break;
    }
  }
  release(devices);
  return element;
}

}  // namespace

void coverScale(const std::uint8_t* rgb, int sourceWidth, int sourceHeight, int stride, int width, int height,
                std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height * 3);
  if (sourceWidth <= 0 || sourceHeight <= 0) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  const double scale =
      std::max(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
  const int scaledWidth = std::max(width, static_cast<int>(std::lround(sourceWidth * scale)));
  const int scaledHeight = std::max(height, static_cast<int>(std::lround(sourceHeight * scale)));
  const int cropX = (scaledWidth - width) / 2, cropY = (scaledHeight - height) / 2;
  // Per output column and row: the source span it averages (shrinking) or the two it lies between
  // and the weight of the second, out of 256 (growing).
  struct Tap {
    int first, last, weight;
  };
  auto taps = [&](int count, int crop, int sourceCount) {
    std::vector<Tap> t(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (scale < 1.0) {
        const int a = std::clamp(static_cast<int>(std::floor((i + crop) / scale)), 0, sourceCount - 1);
        const int b = std::clamp(static_cast<int>(std::ceil((i + crop + 1) / scale)), a + 1, sourceCount);
        t[i] = {a, b - 1, 0};
      } else {
        const double s =
            std::clamp((i + crop + 0.5) / scale - 0.5, 0.0, static_cast<double>(sourceCount - 1));
        const int a = static_cast<int>(std::floor(s));
        t[i] = {a, std::min(a + 1, sourceCount - 1), static_cast<int>(std::lround((s - a) * 256.0))};
      }
    }
    return t;
  };
  const std::vector<Tap> columns = taps(width, cropX, sourceWidth);
  const std::vector<Tap> rows = taps(height, cropY, sourceHeight);
  std::uint8_t* o = out.data();
  for (int y = 0; y < height; ++y) {
    const Tap& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x, o += 3) {
      const Tap& column = columns[static_cast<std::size_t>(x)];
      if (scale < 1.0) {
        unsigned sum[3] = {0, 0, 0};
        for (int sy = row.first; sy <= row.last; ++sy) {
          const std::uint8_t* p =
              rgb + static_cast<std::size_t>(sy) * stride + static_cast<std::size_t>(column.first) * 3;
          for (int sx = column.first; sx <= column.last; ++sx, p += 3) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
          }
        }
        const unsigned n =
            static_cast<unsigned>((row.last - row.first + 1) * (column.last - column.first + 1));
        for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
      } else {
        const std::uint8_t* top = rgb + static_cast<std::size_t>(row.first) * stride;
        const std::uint8_t* bottom = rgb + static_cast<std::size_t>(row.last) * stride;
        const int a = column.first * 3, b = column.last * 3;
        const int wx = column.weight, wy = row.weight;
        for (int c = 0; c < 3; ++c) {
          const int upper = top[a + c] * (256 - wx) + top[b + c] * wx;
          const int lower = bottom[a + c] * (256 - wx) + bottom[b + c] * wx;
          o[c] = static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
        }
      }
    }
  }
}

std::vector<CameraInfo> listCameras() {
  std::vector<Device> devices = cameraDevices(cameraMonitor());
  std::vector<CameraInfo> cameras;
  for (const Device& d : devices) cameras.push_back(d.info);
  release(devices);
  return cameras;
}

// ---- the live source ----

struct VideoSource::Shared {
  int width = 0, height = 0;
  Prepare prepare;
  std::string path;        // the file, or empty for a camera
  std::string cameraName;  // as listed
  Decoding decoding;
  PadContext context{};
  Chain chain;
  std::atomic<bool> stopping{false};
  std::thread watch;
  FrameHandover handover;

  // The frame thread's own, reused from frame to frame.
  VideoFrame working;
  Clock::time_point lastKept{};
  std::uint64_t framesKept = 0;

  void say(const std::string& line) { handover.say(line); }

  static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    if (self->path.empty()) {
      // At most 30 frames a second from a camera, a frame's worth of slack for the arrivals' jitter.
      const Clock::time_point now = Clock::now();
      if (self->framesKept > 0 &&
          now - self->lastKept < std::chrono::microseconds(1000000 / kMostCameraFrames - 4000)) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
      }
      self->lastKept = now;
      ++self->framesKept;
    }
    std::string reason;
    const bool ok = frameFrom(sample, self->width, self->height, self->working, reason);
    gst_sample_unref(sample);
    if (!ok) {
      self->decoding.refuse(reason);
      return GST_FLOW_ERROR;
    }
    if (self->path.empty()) self->working.mediaNanos = -1;
    std::shared_ptr<void> extra;
    if (self->prepare) self->prepare(self->working, extra);
    self->handover.put(self->working, std::move(extra));
    return GST_FLOW_OK;
  }

  bool start(GstElement* source, std::string& reason) {
    decoding.linked = false;
    {
      Lock lock(decoding.mutex);
      decoding.refusal.clear();
    }
    if (!buildChain(source, path.empty(), decoding, context, chain, reason)) return false;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Shared::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(chain.sink), &callbacks, this, nullptr);
    if (gst_element_set_state(chain.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      GstBus* bus = gst_element_get_bus(chain.pipeline.get());
      reason = busError(bus, 0);
      gst_object_unref(bus);
      if (reason.empty()) reason = "GStreamer cannot start it";
      chain.pipeline.reset();
      return false;
    }
    return true;
  }

  void stop() { chain.pipeline.reset(); }

  // Until the first frame, or the reason there is none.
  bool firstFrame(std::string& reason) {
    GstBus* bus = gst_element_get_bus(chain.pipeline.get());
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (handover.framesPut() == 0) {
      reason = decoding.refused();
      if (reason.empty()) reason = busError(bus, 20 * GST_MSECOND);
      if (reason.empty() && Clock::now() > until) reason = "no picture came from it within 10 s";
      if (!reason.empty()) break;
    }
    gst_object_unref(bus);
    if (handover.framesPut() > 0) return true;
    stop();
    return false;
  }

  void watchFile() {
    GstBus* bus = gst_element_get_bus(chain.pipeline.get());
    while (!stopping) {
      GstMessage* message = gst_bus_timed_pop_filtered(
          bus, 100 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
      if (!message) continue;
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        // Looped from its start: the media times begin again at 0.
        gst_element_seek_simple(chain.pipeline.get(), GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
      } else {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string reason = decoding.refused();
        if (reason.empty()) reason = reasonOf(error);
        g_clear_error(&error);
        say("\"" + path + "\" stopped playing: " + reason + "; the painting stays on its last frame");
        gst_message_unref(message);
        break;
      }
      gst_message_unref(message);
    }
    gst_object_unref(bus);
  }

  void watchCamera() {
    GstDeviceMonitor* monitor = cameraMonitor();
    bool playing = true;
    auto lastFrameAt = Clock::now();
    std::uint64_t lastCount = handover.framesPut();
    auto nextLook = Clock::now() + std::chrono::seconds(1);
    while (!stopping) {
      if (playing) {
        GstBus* bus = gst_element_get_bus(chain.pipeline.get());
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        gst_object_unref(bus);
        std::string gone;
        if (message) {
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            gone = "it stopped sending pictures";
          } else {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            gone = reasonOf(error);
            g_clear_error(&error);
          }
          gst_message_unref(message);
        }
        const std::uint64_t count = handover.framesPut();
        if (count != lastCount) {
          lastCount = count;
          lastFrameAt = Clock::now();
        } else if (gone.empty() && Clock::now() - lastFrameAt > std::chrono::milliseconds(1500)) {
          // A node that vanishes may leave the stream waiting without a word: ask whether it is still there.
          std::string found;
          GstElement* still = cameraElement(monitor, cameraName, found);
          if (still) {
            gst_object_unref(gst_object_ref_sink(still));
            lastFrameAt = Clock::now();
          } else {
            gone = "it is no longer there";
          }
        }
        if (!gone.empty()) {
          say("the camera \"" + cameraName + "\" went away (" + gone +
              "); the painting stays on its last picture until it is back");
          stop();
          playing = false;
          nextLook = Clock::now() + std::chrono::milliseconds(500);
        }
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (Clock::now() < nextLook) continue;
      nextLook = Clock::now() + std::chrono::seconds(1);
      std::string found;
      GstElement* source = cameraElement(monitor, cameraName, found);
      if (!source) continue;
      std::string reason;
      if (start(source, reason)) {
        say("the camera \"" + cameraName + "\" is back");
        playing = true;
        lastFrameAt = Clock::now();
        lastCount = handover.framesPut();
      }
    }
  }
};

VideoSource::VideoSource(int width, int height) : width_(width), height_(height) {
  initialise();
}

VideoSource::~VideoSource() {
  close();
}

void VideoSource::setPrepare(Prepare prepare) {
  prepare_ = std::move(prepare);
}

bool VideoSource::openFile(const std::string& path, std::string& reason) {
  reason = notARegularFile(path);
  if (!reason.empty()) return false;
  initialise();
  auto shared = std::make_shared<Shared>();
  shared->width = width_;
  shared->height = height_;
  shared->prepare = prepare_;
  shared->path = path;
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  if (source) g_object_set(source, "location", path.c_str(), nullptr);
  if (!shared->start(source, reason) || !shared->firstFrame(reason)) return false;
  close();
  shared_ = shared;
  name_ = path;
  camera_ = false;
  Shared* s = shared.get();
  shared_->watch = std::thread([s] { s->watchFile(); });
  return true;
}

bool VideoSource::openCamera(const std::string& name, std::string& reason) {
  initialise();
  auto shared = std::make_shared<Shared>();
  shared->width = width_;
  shared->height = height_;
  shared->prepare = prepare_;
  std::string found;
  {
    GstElement* source = cameraElement(cameraMonitor(), name, found);
    if (!source) {
      reason = name.empty() ? "there is no camera"
                            : "there is no camera called \"" + name + "\" (--list-cameras lists them)";
      return false;
    }
    shared->cameraName = found;
    if (!shared->start(source, reason) || !shared->firstFrame(reason)) return false;
  }
  close();
  shared_ = shared;
  name_ = found;
  camera_ = true;
  Shared* s = shared.get();
  shared_->watch = std::thread([s] { s->watchCamera(); });
  return true;
}

void VideoSource::close() {
  if (!shared_) return;
  shared_->stopping = true;
  if (shared_->watch.joinable()) shared_->watch.join();
  shared_->stop();
  shared_.reset();
  name_.clear();
  camera_ = false;
}

bool VideoSource::isOpen() const {
  return shared_ != nullptr;
}
const std::string& VideoSource::name() const {
  return name_;
}
bool VideoSource::isCamera() const {
  return camera_;
}

bool VideoSource::takeFrame(VideoFrame& frame, std::shared_ptr<void>& extra) {
  if (!shared_) return false;
  return shared_->handover.take(frame, extra);
}

std::vector<std::string> VideoSource::takeNews() {
  if (!shared_) return {};
  return shared_->handover.takeNews();
}

// ---- the render's reader ----

struct VideoFrameReader::Pipeline {
  Decoding decoding;
  PadContext context{};
  Chain chain;
};

VideoFrameReader::VideoFrameReader(int width, int height) : width_(width), height_(height) {
  initialise();
}
VideoFrameReader::~VideoFrameReader() = default;

bool VideoFrameReader::open(const std::string& path, std::string& reason) {
  reason = notARegularFile(path);
  if (!reason.empty()) return false;
  path_ = path;
  return restart(reason);
}

bool VideoFrameReader::restart(std::string& reason) {
  pipeline_.reset();
  haveNext_ = false;
  current_ = VideoFrame{};
  auto pipeline = std::make_unique<Pipeline>();
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  if (source) g_object_set(source, "location", path_.c_str(), nullptr);
  if (!buildChain(source, false, pipeline->decoding, pipeline->context, pipeline->chain, reason))
    return false;
  // Every frame, as fast as it decodes: none may be dropped.
  g_object_set(pipeline->chain.sink, "sync", FALSE, "drop", FALSE, nullptr);
  if (gst_element_set_state(pipeline->chain.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    GstBus* bus = gst_element_get_bus(pipeline->chain.pipeline.get());
    reason = busError(bus, 0);
    gst_object_unref(bus);
    if (reason.empty()) reason = "GStreamer cannot start it";
    return false;
  }
  pipeline_ = std::move(pipeline);
  return true;
}

bool VideoFrameReader::frameAt(std::int64_t mediaNanos, VideoFrame& frame, std::string& reason) {
  if (!pipeline_) {
    reason = "the video is not open";
    return false;
  }
  if (current_.width > 0 && mediaNanos < current_.mediaNanos && !restart(reason)) return false;
  // One frame read ahead: the current one is the last that starts at or before the time asked.
  for (;;) {
    if (!haveNext_) {
      GstSample* sample = nullptr;
      bool ended = false;
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (!sample) {
        sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline_->chain.sink), 50 * GST_MSECOND);
        if (sample) break;
        if ((ended = gst_app_sink_is_eos(GST_APP_SINK(pipeline_->chain.sink)))) break;
        GstBus* bus = gst_element_get_bus(pipeline_->chain.pipeline.get());
        reason = pipeline_->decoding.refused();
        if (reason.empty()) reason = busError(bus, 0);
        gst_object_unref(bus);
        if (reason.empty() && Clock::now() > until) reason = "no frame came from it within 10 s";
        if (!reason.empty()) return false;
      }
      if (ended) break;
      const bool ok = frameFrom(sample, width_, height_, next_, reason);
      gst_sample_unref(sample);
      if (!ok) return false;
      haveNext_ = true;
    }
    if (next_.mediaNanos > mediaNanos) break;
    std::swap(current_, next_);
    haveNext_ = false;
  }
  if (current_.width == 0 && haveNext_) {
    // Asked for a time before the first frame: that frame is what shows then.
    frame = next_;
    return true;
  }
  if (current_.width == 0) {
    reason = "it holds no frame";
    return false;
  }
  frame = current_;
  return true;
}

}  // namespace platform
