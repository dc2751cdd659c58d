// The microphone on GStreamer: the sound server's default source (pulsesrc, else
// autoaudiosrc) converted and resampled to 16 kHz mono 16-bit, handed to the tap in
// buffers of exactly 1024 frames. The pipeline is made once and kept; stopping it
// closes the capture, so the microphone is in use only while the mascot is held.
//
// Threading: main thread, except that the tap runs on GStreamer's streaming thread.
// removeTap and stop wait for a tap call in progress, so a removed tap is never
// called again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "voice/speech_recognition.h"

using GstElement = struct _GstElement;

namespace viri {

class GstAudioInput final : public AudioInput {
 public:
  // `source` is a pipeline fragment for the capture element; empty picks pulsesrc or
  // autoaudiosrc.
  explicit GstAudioInput(std::string source = {});
  ~GstAudioInput() override;
  GstAudioInput(const GstAudioInput&) = delete;
  GstAudioInput& operator=(const GstAudioInput&) = delete;

  // Opens the capture without recording; false when there is no capture to open.
  bool prepare();

  void installTap(AudioTap tap) override;
  void removeTap() override;
  bool start() override;
  [[nodiscard]] bool isRunning() const override { return running_; }
  void stop() override;

  // Called by the sink on the streaming thread.
  void deliver(const std::int16_t* samples, std::size_t count);

  static constexpr std::size_t FRAMES_PER_BUFFER = 1024;

 private:
  bool ensurePipeline();
  // Drops messages of an earlier run, so that only this run's errors count.
  void flushBus();

  std::string source_;
  GstElement* pipeline_ = nullptr;
  std::atomic<bool> running_{false};
  std::mutex tapMutex_;
  AudioTap tap_;
  std::vector<std::int16_t> pending_;
};

}  // namespace viri
