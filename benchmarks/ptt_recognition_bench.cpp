// Word errors and speed of push-to-talk's recogniser on spoken prompts.
//
//   viri_ptt_recognition_bench <prompts.txt> <speech-dir> [--pace X] [-name value ...]
//
// <speech-dir> holds <voice>-<NN>.raw (16 kHz mono 16-bit) for prompt NN (1-based);
// extra arguments are decoder settings tried instead of the program's own. The audio
// is fed in 1024-frame buffers as the microphone would, X times faster than real time
// (default 4: the decoder keeps up as it does with a live microphone); one
// recogniser serves every utterance, as in the program. Prints the word error rate
// per voice and overall, the real-time factor, and the time from the end of audio to
// the final result.
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/sphinx_recognizer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::string clean;
    for (char c : w) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') clean += static_cast<char>(std::tolower(c));
    }
    if (!clean.empty()) out.push_back(clean);
  }
  return out;
}

// Substitutions, deletions and insertions between reference and hypothesis.
std::size_t editDistance(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[hyp.size()];
}

struct Tally {
  std::size_t errors = 0, words = 0;
  double audioSeconds = 0, decodeSeconds = 0, worstTail = 0, tailSum = 0;
  int utterances = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: viri_ptt_recognition_bench <prompts.txt> <speech-dir> [-name value ...]\n";
    return 2;
  }
  std::vector<std::string> prompts;
  {
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) prompts.push_back(line);
    }
  }
  double pace = 4.0;
  int first = 3;
  if (argc > 4 && std::string(argv[3]) == "--pace") {
    pace = std::atof(argv[4]);
    first = 5;
  }
  viri::SphinxSettings settings = viri::defaultSphinxSettings();
  if (argc > first) settings.clear();
  for (int i = first; i + 1 < argc; i += 2) settings.emplace_back(argv[i], argv[i + 1]);

  auto model = viri::findSphinxModel("en-US", {"/usr/share/pocketsphinx/model"});
  if (!model) {
    std::cerr << "no en-US model installed\n";
    return 1;
  }
  viri::SphinxRecognizer recognizer(*model, settings);

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[2])) {
    if (entry.path().extension() == ".raw") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::map<std::string, Tally> byVoice;
  Tally all;
  for (const auto& file : files) {
    const std::string stem = file.stem().string();
    const auto dash = stem.rfind('-');
    const std::size_t index = std::stoul(stem.substr(dash + 1)) - 1;
    if (dash == std::string::npos || index >= prompts.size()) continue;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

    bool finished = false;
    std::string transcript;
    Clock::time_point finishedAt;
    const std::clock_t cpuBegun = std::clock();
    auto task = recognizer.startTask([&](const std::optional<viri::RecognitionResult>& result, bool error) {
      if (result) transcript = result->text;
      if (error || (result && result->isFinal)) {
        finished = true;
        finishedAt = Clock::now();
      }
    });
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
      task->append(std::span<const std::int16_t>(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at)));
      if (pace > 0) g_usleep(static_cast<gulong>(64000 / pace));
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    const auto ended = Clock::now();
    task->endAudio();
    // Bounded: a minute at most per utterance.
    for (int spins = 0; !finished && spins < 60000; ++spins) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (!finished) {
      std::cerr << stem << ": no final result\n";
      return 1;
    }
    const auto ref = words(prompts[index]);
    const auto hyp = words(transcript);
    const std::size_t errors = editDistance(ref, hyp);
    const double audio = static_cast<double>(samples.size()) / 16000.0;
    // Processor time of the whole process: the decoder's thread does nearly all of it.
    const double decode = static_cast<double>(std::clock() - cpuBegun) / CLOCKS_PER_SEC;
    const double tail = std::chrono::duration<double>(finishedAt - ended).count();
    const std::string voice = stem.substr(0, dash);
    for (Tally* t : {&byVoice[voice], &all}) {
      t->errors += errors;
      t->words += ref.size();
      t->audioSeconds += audio;
      t->decodeSeconds += decode;
      t->worstTail = std::max(t->worstTail, tail);
      t->tailSum += tail;
      ++t->utterances;
    }
    if (errors > 0) std::printf("  %-18s %-50s -> %s\n", stem.c_str(), prompts[index].c_str(), transcript.c_str());
  }
  auto report = [](const std::string& name, const Tally& t) {
    std::printf("%-14s WER %5.1f %% (%zu/%zu words, %d utterances)  RTF %.3f  end-of-audio to final: mean %.0f ms, worst %.0f ms\n",
                name.c_str(), 100.0 * static_cast<double>(t.errors) / static_cast<double>(std::max<std::size_t>(t.words, 1)),
                t.errors, t.words, t.utterances, t.decodeSeconds / std::max(t.audioSeconds, 1e-9),
                1000.0 * t.tailSum / std::max(t.utterances, 1), 1000.0 * t.worstTail);
  };
  for (const auto& [voice, t] : byVoice) report(voice, t);
  report("all", all);
  return 0;
}
