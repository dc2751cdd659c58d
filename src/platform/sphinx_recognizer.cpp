/*
 * Runs PocketSphinx push-to-talk decoding on one worker thread, and finds a locale's model files
 * on disk. An Engine owns the decoder, a mutex-guarded job queue and the thread that drains it.
 * Each SphinxTask forwards its audio, end and cancel as jobs tagged with a shared TaskState. The
 * worker runs the jobs strictly in order and posts results to the main loop, where the task's
 * cancel flag and handler are checked again. The recogniser and every live task hold the Engine
 * through shared_ptr, so its thread and decoder outlive the recogniser while a task remains.
 */
#include "platform/sphinx_recognizer.h"

#include <pocketsphinx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/text_util.h"
#include "platform/glib_scheduler.h"

namespace viri {

namespace fs = std::filesystem;

namespace {

// An empty tail always matches; a tail longer than the text fails before any compare runs.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<SphinxModel> findSphinxModel(const std::string& locale, const std::vector<fs::path>& roots) {
  const std::string name = asciiLower(locale);
  // Rejecting '/' and ".." keeps the looked-up folder directly under each root. For example
  // "en-US" becomes "en-us", and "../x" is refused.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
  for (const auto& root : roots) {
    // Passing ec makes filesystem errors read as "absent" instead of throwing.
    std::error_code ec;
    const fs::path dir = root / name;
    if (!fs::is_directory(dir, ec)) continue;
    SphinxModel model;
    // Debian's layout first: <name>/<name>, <name>.lm.bin, cmudict-<name>.dict.
    if (fs::exists(dir / name / "mdef", ec)) model.acousticModel = dir / name;
    if (fs::exists(dir / (name + ".lm.bin"), ec)) model.languageModel = dir / (name + ".lm.bin");
    if (fs::exists(dir / ("cmudict-" + name + ".dict"), ec)) model.dictionary = dir / ("cmudict-" + name + ".dict");
    // Fixed names win; the scan only fills slots still empty. Each entry fills at most one slot,
    // and directory order decides among several candidates.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string file = entry.path().filename().string();
      if (model.acousticModel.empty() && entry.is_directory(ec) && fs::exists(entry.path() / "mdef", ec)) {
        model.acousticModel = entry.path();
      } else if (model.languageModel.empty() &&
                 (endsWith(file, ".lm.bin") || endsWith(file, ".lm") || endsWith(file, ".lm.DMP"))) {
        model.languageModel = entry.path();
      } else if (model.dictionary.empty() && endsWith(file, ".dict") && !endsWith(file, ".filler")) {
        model.dictionary = entry.path();
      }
    }
    // A root that yields only part of a model is dropped whole; the next root starts from an empty
    // model.
    if (!model.acousticModel.empty() && !model.languageModel.empty() && !model.dictionary.empty()) return model;
  }
  return std::nullopt;
}

// Built once, on first call, as a function-local static shared by every caller.
const SphinxSettings& defaultSphinxSettings() {
  // Wider beams than the engine's own (1e-48, 7e-29, 1e-48): on 35 assistant prompts
  // spoken by four voices, word errors fall from 7.9 % to 6.8 % while decoding still
  // takes well under half of real time (benchmarks/ptt_recognition_bench.cpp).
  // Cepstral mean normalisation runs live, so that it carries over from one press to
  // the next in the one decoder.
  static const SphinxSettings settings = {
      {"-cmn", "live"}, {"-beam", "1e-60"}, {"-wbeam", "1e-40"}, {"-pbeam", "1e-60"}};
  return settings;
}

// The decoder and its thread. Jobs run in order; audio of a cancelled task is skipped.
class SphinxRecognizer::Engine {
 public:
  // Shared by the task object, its queued jobs and any posted results. cancelled is atomic because
  // the main thread sets it and the worker reads it.
  struct TaskState {
    RecognitionHandler handler;  // Main thread only; cleared after the last result.
    std::atomic<bool> cancelled{false};
  };

  Engine(SphinxModel model, SphinxSettings settings)
      : model_(std::move(model)), settings_(std::move(settings)), worker_([this] { work(); }) {}

  // quitting_ is set under the lock so the wait predicate sees it. Queued jobs are dropped unrun.
  // The join must come before ps_free, because the worker uses the decoder.
  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    wake_.notify_all();
    worker_.join();
    if (decoder_) ps_free(decoder_);
  }

  // Stays true until a load attempt fails, including before any attempt.
  bool available() const { return !failed_.load(); }

  void preload() { push({Job::Kind::load, nullptr, {}}); }
  void begin(const std::shared_ptr<TaskState>& task) { push({Job::Kind::begin, task, {}}); }
  void audio(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples) {
    // Samples are copied because the span's buffer need not outlive this call. Audio for a
    // cancelled task is not even queued.
    if (task->cancelled) return;
    push({Job::Kind::audio, task, std::vector<std::int16_t>(samples.begin(), samples.end())});
  }
  void end(const std::shared_ptr<TaskState>& task) { push({Job::Kind::end, task, {}}); }
  // Main thread.
  void cancel(const std::shared_ptr<TaskState>& task) {
    // The handler is cleared first, so results already posted find nothing to call. exchange
    // ensures that only the first cancel queues a job: the explicit cancel and the one from the
    // task's destructor don't both queue one.
    task->handler = nullptr;
    if (!task->cancelled.exchange(true)) push({Job::Kind::cancel, task, {}});
  }

 private:
  struct Job {
    enum class Kind { load, begin, audio, end, cancel } kind;
    std::shared_ptr<TaskState> task;
    std::vector<std::int16_t> samples;
  };

  // About four partial results a second of audio.
  static constexpr std::size_t PARTIAL_EVERY = 4000;

  void push(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    // Notifying after the lock is released lets the woken worker take the mutex at once.
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        // Quitting wins over pending jobs. The job runs outside the lock, so producers never wait
        // on decoding.
        wake_.wait(lock, [this] { return quitting_ || !jobs_.empty(); });
        if (quitting_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      run(job);
    }
  }

  bool load() {
    // Loading is attempted at most once. A failure is never retried, and a later call just reports
    // it.
    if (decoder_ || failed_) return decoder_ != nullptr;
    std::vector<std::string> args = {"-hmm",    model_.acousticModel.string(), "-lm",   model_.languageModel.string(),
                                     "-dict",   model_.dictionary.string(),    "-logfn", "/dev/null"};
    for (const auto& [name, value] : settings_) {
      args.push_back(name);
      args.push_back(value);
    }
    std::vector<char*> argv;
    // argv points into the strings of args, which outlive the parse.
    for (auto& a : args) argv.push_back(a.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (config) decoder_ = ps_init(config);
    if (config) cmd_ln_free_r(config);
    // failed_ is never cleared, so isAvailable stays false for the rest of the run.
    if (!decoder_) failed_ = true;
    return decoder_ != nullptr;
  }

  // The first check saves posting for a task already cancelled. The posted closure holds the
  // TaskState alive.
  static void deliver(const std::shared_ptr<TaskState>& task, std::optional<RecognitionResult> result, bool error) {
    if (task->cancelled) return;
    postToMainLoop([task, result = std::move(result), error] {
      // A task cancelled since this was posted hears nothing more.
      if (task->cancelled || !task->handler) return;
      // The handler is copied before an error or final result clears the field, so the callable
      // survives while it runs. Any later post then finds no handler.
      auto handler = task->handler;
      if (error || (result && result->isFinal)) task->handler = nullptr;
      handler(result, error);
    });
  }

  std::string hypothesis() {
    std::int32_t score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    // A null hypothesis becomes an empty string; the score is ignored.
    return hyp ? std::string(hyp) : std::string();
  }

  void run(Job& job) {
    switch (job.kind) {
      case Job::Kind::load:
        load();
        return;
      case Job::Kind::begin:
        // A begin closes any utterance still open from an earlier task, without a result.
        if (current_ && decoder_) ps_end_utt(decoder_);
        current_ = nullptr;
        if (job.task->cancelled) return;
        // On failure current_ stays null, so this task's later audio and end jobs are ignored.
        if (!load() || ps_start_utt(decoder_) < 0) {
          deliver(job.task, std::nullopt, true);
          return;
        }
        current_ = job.task;
        partial_.clear();
        sincePartial_ = 0;
        return;
      case Job::Kind::audio:
        if (job.task != current_ || job.task->cancelled) return;
        ps_process_raw(decoder_, job.samples.data(), job.samples.size(), FALSE, FALSE);
        sincePartial_ += job.samples.size();
        // Example: 1600-sample buffers reach 4800 on the third buffer. The count then resets to 0,
        // dropping the 800-sample remainder, and the hypothesis is reported only if it changed.
        // partial_ starts empty, so an empty hypothesis is never reported as a partial.
        if (sincePartial_ >= PARTIAL_EVERY) {
          sincePartial_ = 0;
          if (std::string hyp = hypothesis(); hyp != partial_) {
            partial_ = hyp;
            deliver(job.task, RecognitionResult{hyp, false}, false);
          }
        }
        return;
      case Job::Kind::end:
        if (job.task != current_) return;
        current_ = nullptr;
        ps_end_utt(decoder_);
        // The final result is delivered even when the hypothesis is empty.
        deliver(job.task, RecognitionResult{hypothesis(), true}, false);
        return;
      case Job::Kind::cancel:
        if (job.task != current_) return;
        current_ = nullptr;
        ps_end_utt(decoder_);
        return;
    }
  }

  const SphinxModel model_;
  const SphinxSettings settings_;
  std::atomic<bool> failed_{false};
  // Worker thread only.
  ps_decoder_t* decoder_ = nullptr;
  // The task whose utterance is open; null between utterances.
  std::shared_ptr<TaskState> current_;
  std::string partial_;
  std::size_t sincePartial_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool quitting_ = false;
  std::thread worker_;  // Last: starts after everything above exists.
};

namespace {

class SphinxTask final : public RecognitionTask {
 public:
  SphinxTask(std::shared_ptr<SphinxRecognizer::Engine> engine,
             std::shared_ptr<SphinxRecognizer::Engine::TaskState> state)
      : engine_(std::move(engine)), state_(std::move(state)) {}
  // Releasing the task object cancels it, so results not yet handed to the main loop are dropped.
  ~SphinxTask() override { cancel(); }
  void append(std::span<const std::int16_t> samples) override { engine_->audio(state_, samples); }
  void endAudio() override { engine_->end(state_); }
  void cancel() override { engine_->cancel(state_); }

 private:
  std::shared_ptr<SphinxRecognizer::Engine> engine_;
  std::shared_ptr<SphinxRecognizer::Engine::TaskState> state_;
};

}  // namespace

// The worker thread starts here; the model loads only on preload or the first task.
SphinxRecognizer::SphinxRecognizer(SphinxModel model, SphinxSettings settings)
    : engine_(std::make_shared<Engine>(std::move(model), std::move(settings))) {}

// Only the recogniser's reference goes; the Engine and its thread end when the last task is
// released too.
SphinxRecognizer::~SphinxRecognizer() = default;

bool SphinxRecognizer::isAvailable() const { return engine_->available(); }

void SphinxRecognizer::preload() { engine_->preload(); }

std::shared_ptr<RecognitionTask> SphinxRecognizer::startTask(RecognitionHandler handler) {
  // The handler is stored before the begin job is queued, so any result finds it set.
  auto state = std::make_shared<Engine::TaskState>();
  state->handler = std::move(handler);
  engine_->begin(state);
  return std::make_shared<SphinxTask>(engine_, state);
}

}  // namespace viri
