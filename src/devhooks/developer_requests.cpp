#include "devhooks/developer_requests.h"

#include "core/file_util.h"
#include "core/text_util.h"

namespace viri {

namespace {

constexpr std::size_t MAX_REQUEST_BYTES = 4u << 20;

// A request file the developer dropped: read only from a regular file of this
// user's own, never through a link. Anything else is left where it is, untouched.
std::optional<std::string> readRequest(const std::filesystem::path& path) {
  auto read = readFileChecked(path, {MAX_REQUEST_BYTES, /*noLinks=*/true, /*ownOnly=*/true});
  if (read.status != ReadStatus::ok) return std::nullopt;
  return std::move(read.text);
}

// A request file holding a JSON object whose members are all strings.
std::optional<StringObject> readStringObject(const std::filesystem::path& path) {
  auto text = readRequest(path);
  if (!text) return std::nullopt;
  return parseStringObject(*text);
}

std::optional<std::string> readUtf8(const std::filesystem::path& path) {
  auto text = readRequest(path);
  if (!text || !isValidUtf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

DeveloperRequests::DeveloperRequests(std::filesystem::path dir, WebView& view,
                                     std::function<std::string()> selectedAssistantId, Actions actions)
    : dir_(std::move(dir)),
      view_(view),
      selectedAssistantId_(std::move(selectedAssistantId)),
      actions_(std::move(actions)) {}

bool DeveloperRequests::serve() {
  const auto& dir = dir_;
  if (dir.empty()) return false;  // A release build takes no requests.

  const auto evalFile = dir / "eval-debug.js";
  if (auto script = readUtf8(evalFile); script && !script->empty()) {
    if (claim(evalFile, *script)) {
      // The developer's script looks at the page as the page's own scripts see it.
      view_.evaluateJavaScriptInPageWorld(*script, [outFile = dir / "eval-output.json"](ScriptResult r) {
        const Json out = {{"result", r.value.value_or("")}, {"error", r.error}};
        if (auto bytes = writePrettyJson(out)) atomicWriteFile(outFile, *bytes, FileAccess::privateToUser);
      });
    }
  }

  const auto appearanceFile = dir / "watch-appearance.json";
  if (auto request = readStringObject(appearanceFile); request && claim(appearanceFile, "appearance")) {
    if (auto it = request->find("mascotName"); it != request->end() && !it->second.empty()) {
      actions_.selectDotMascot(it->second);
    }
    if (auto it = request->find("colorName"); it != request->end() && !it->second.empty()) {
      actions_.selectDotColor(it->second);
    }
  }

  const auto selectFile = dir / "account-select.json";
  if (auto request = readStringObject(selectFile)) {
    if (auto it = request->find("assistantId"); it != request->end() && claim(selectFile, it->second)) {
      if (it->second != selectedAssistantId_()) {
        actions_.selectAssistant(it->second);
        return true;
      }
    }
  }

  const auto promptFile = dir / "test-prompt.txt";
  if (auto text = readUtf8(promptFile)) {
    auto prompt = trimWhitespace(*text);
    if (!prompt.empty() && claim(promptFile, prompt)) {
      actions_.sendPrompt(prompt);
      return true;
    }
  }
  return false;
}

// A request is acted on only once its file is gone: one that cannot be removed (a
// folder the program may not write, an immutable file) would otherwise be acted on
// at every probe. Such a file is skipped, and noted in the debug log once.
bool DeveloperRequests::claim(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  if (std::filesystem::remove(path, ec)) return true;
  if (!ec) return false;  // Gone already: someone else took it.
  const std::string key = path.filename().string() + '\n' + std::to_string(std::hash<std::string>{}(content));
  if (stuckRequestsNoted_.insert(key).second) {
    actions_.writeDebugLog({{"phase", "requestNotRemoved"}, {"file", path.filename().string()}, {"error", ec.message()}});
  }
  return false;
}


}  // namespace viri
