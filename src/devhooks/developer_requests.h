// The developer's request files: dropped into the development folder, each is
// claimed (removed) and then acted on at the next session probe. A script to run
// in the page, an appearance to apply, an assistant to select, a prompt to send.
//
// Threading: main thread only. Lifetime: owned by the store; the page callback it
// starts holds nothing of it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/json_util.h"
#include "websession/web_engine.h"

namespace viri {

class DeveloperRequests {
 public:
  // What the requests ask the program to do.
  struct Actions {
    std::function<void(const std::string& name)> selectDotMascot;
    std::function<void(const std::string& name)> selectDotColor;
    std::function<void(const std::string& assistantId)> selectAssistant;
    std::function<void(const std::string& prompt)> sendPrompt;
    std::function<void(const Json& record)> writeDebugLog;
  };
  DeveloperRequests(std::filesystem::path dir, WebView& view, std::function<std::string()> selectedAssistantId,
                    Actions actions);

  // Serves the requests found now; true when one of them ends the probe that asked
  // (an assistant switch or a prompt: the page is about to change).
  bool serve();

 private:
  bool claim(const std::filesystem::path& path, const std::string& content);

  std::filesystem::path dir_;
  WebView& view_;
  std::function<std::string()> selectedAssistantId_;
  Actions actions_;
  std::set<std::string> stuckRequestsNoted_;
};

}  // namespace viri
