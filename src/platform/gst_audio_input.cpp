/*
 * Captures microphone audio through a GStreamer pipeline built on first use and hands it to the
 * tap in fixed-size buffers. ensurePipeline builds the pipeline once and hooks onNewSample to its
 * appsink; prepare takes it to READY, start to PLAYING and stop back to NULL. onNewSample runs on
 * the streaming thread and calls deliver, which shares tap_ and pending_ with installTap and
 * removeTap under tapMutex_. flushBus runs before each state change so that only the current run's
 * errors are read.
 */
#include "platform/gst_audio_input.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>

namespace viri {

namespace {

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The caps fix the format at S16LE mono, so the mapped bytes are read as 16-bit samples and
      // the count is in samples: 2048 bytes give 1024.
      static_cast<GstAudioInput*>(data)->deliver(reinterpret_cast<const std::int16_t*>(map.data),
                                                 map.size / sizeof(std::int16_t));
      gst_buffer_unmap(buffer, &map);
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

GstAudioInput::GstAudioInput(std::string source) : source_(std::move(source)) {}

GstAudioInput::~GstAudioInput() {
  if (pipeline_) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
}

bool GstAudioInput::ensurePipeline() {
  if (pipeline_) return true;
  // GStreamer starts at the first use of the microphone, not with the program.
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  std::string source = source_;
  if (source.empty()) {
    GstElementFactory* pulse = gst_element_factory_find("pulsesrc");
    // pulsesrc is used when its factory is installed, else autoaudiosrc chooses; the factory
    // lookup returns a reference that has to be released.
    source = pulse ? "pulsesrc" : "autoaudiosrc";
    if (pulse) gst_object_unref(pulse);
  }
  const std::string description =
      source +
      " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved"
      " ! appsink name=sink sync=false max-buffers=64";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return a partly built pipeline along with the error, so that pipeline is
  // released as well.
  if (error) {
    std::fprintf(stderr, "microphone: %s\n", error->message);
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  if (!sink) {
    gst_object_unref(pipeline);
    return false;
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onNewSample;
  // `this` is the user data of onNewSample; the destructor sets the pipeline to NULL before
  // releasing it, which stops the callbacks.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  gst_object_unref(sink);
  pipeline_ = pipeline;
  return true;
}

bool GstAudioInput::prepare() {
  if (!ensurePipeline()) return false;
  if (running_) return true;
  flushBus();
  if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return false;
  }
  return true;
}

void GstAudioInput::flushBus() {
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Turning flushing on and straight off again discards every queued message and leaves the bus
  // usable.
  gst_bus_set_flushing(bus, TRUE);
  gst_bus_set_flushing(bus, FALSE);
  gst_object_unref(bus);
}

void GstAudioInput::installTap(AudioTap tap) {
  std::lock_guard lock(tapMutex_);
  tap_ = std::move(tap);
  // Samples left over from an earlier tap are dropped, so the new tap gets only audio that arrives
  // after it was installed.
  pending_.clear();
}

void GstAudioInput::removeTap() {
  AudioTap old;
  {
    std::lock_guard lock(tapMutex_);
    // The old tap is moved into a local, so it is destroyed after the lock is released.
    old = std::move(tap_);
    tap_ = nullptr;
    pending_.clear();
  }
}

bool GstAudioInput::start() {
  if (running_) return true;
  if (!ensurePipeline()) return false;
  flushBus();
  GstStateChangeReturn result = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  if (result == GST_STATE_CHANGE_ASYNC) {
    // The sound server answers within milliseconds; a capture that has not started
    // after two seconds counts as failed.
    result = gst_element_get_state(pipeline_, nullptr, nullptr, 2 * GST_SECOND);
  }
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Errors posted during the change wait on the bus; any one of them fails the start even when the
  // state change reported success.
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (error) {
    GError* detail = nullptr;
    gst_message_parse_error(error, &detail, nullptr);
    std::fprintf(stderr, "microphone: %s\n", detail ? detail->message : "capture failed");
    if (detail) g_error_free(detail);
    gst_message_unref(error);
    result = GST_STATE_CHANGE_FAILURE;
  }
  // A capture that is still ASYNC after the wait also fails, and returning to NULL releases the
  // device.
  if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return false;
  }
  running_ = true;
  return true;
}

void GstAudioInput::stop() {
  if (!pipeline_) return;
  running_ = false;
  // Closing the capture waits for the streaming thread, and so for a tap call.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
}

void GstAudioInput::deliver(const std::int16_t* samples, std::size_t count) {
  std::lock_guard lock(tapMutex_);
  if (!tap_) return;
  // Samples build up until a whole buffer is ready: 600 pending plus 1500 new make 2100, so the
  // tap gets two buffers of 1024 and 52 samples wait for the next call.
  pending_.insert(pending_.end(), samples, samples + count);
  std::size_t offset = 0;
  for (; pending_.size() - offset >= FRAMES_PER_BUFFER; offset += FRAMES_PER_BUFFER) {
    tap_(std::span<const std::int16_t>(pending_.data() + offset, FRAMES_PER_BUFFER));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace viri
