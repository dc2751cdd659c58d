// The two page scripts built once at process start: the read-aloud trigger and the
// playback probe of the web application's own voice.
#pragma once

#include <string_view>

#include "websession/page_scripts.h"

namespace viri {

inline std::string_view AGENT_READ_ALOUD_JS() {
  return pageScript("agent_read_aloud");
}
inline std::string_view AGENT_VOICE_STATUS_JS() {
  return pageScript("agent_voice_status");
}

}  // namespace viri
