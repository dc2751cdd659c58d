// Where the assistant web applications live: the addresses the configuration's
// defaults and repairs name, and the catalog opens.
#pragma once

#include <string_view>

namespace viri {

inline constexpr std::string_view CHATGPT_HOST = "chatgpt.com";
inline constexpr std::string_view CHATGPT_ROOT_URL = "https://chatgpt.com/";
inline constexpr std::string_view DEFAULT_DOT_AGENT_URL =
    "https://chatgpt.com/ravo/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08";
inline constexpr std::string_view GROK_HOST = "grok.com";
inline constexpr std::string_view GROK_ROOT_URL = "https://grok.com/";
inline constexpr std::string_view MUSE_HOST = "manus.im";
inline constexpr std::string_view MUSE_ROOT_URL = "https://manus.im/";
inline constexpr std::string_view MUSE_LEGACY_COM_HOST = "manus.com";
inline constexpr std::string_view CLAUDE_ROOT_URL = "https://claude.ai/";

}  // namespace viri
