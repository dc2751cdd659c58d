// The developer's web-view debug log: the latest entry only, with the time and the
// page it was written on.
#include "app/real_store.h"
#include "core/file_util.h"

namespace viri {

void RealVirirodadStore::writeWebViewDebugLog(const Json& record) {
  if (env_.devDir.empty()) return;  // A release build keeps no log.
  Json entry = record.is_object() ? record : Json::object();
  const std::string url = webView().url();
  entry["url"] = url.empty() ? currentURLString.get() : url;
  // The same entry again (the probe's, every few seconds on a quiet page) is not
  // written again: the file keeps the time it was first seen.
  if (entry == lastDebugLogEntry_) return;
  lastDebugLogEntry_ = entry;
  entry["timestamp"] = formatIso8601(scheduler().wallNow());
  if (auto bytes = writePrettyJson(entry)) {
    // The log can hold a prompt, so it is the user's alone.
    atomicWriteFile(env_.devDir / "webview-debug.json", *bytes, FileAccess::privateToUser);
  }
}

}  // namespace viri
