#include "app/autostart.h"

#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace viri {

namespace {

constexpr std::string_view MAIN_GROUP = "Desktop Entry";
constexpr std::size_t MAX_ENTRY_BYTES = 256 * 1024;

// Characters that make an Exec argument need quotes; inside the quotes only the
// last four need a backslash.
constexpr std::string_view EXEC_RESERVED = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view EXEC_ESCAPED_IN_QUOTES = "\"`$\\";

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string_view> groupName(std::string_view line) {
  const auto t = trimmed(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return t.substr(1, t.size() - 2);
}

// The key of a "key=value" line, or no value for comments, blank lines and lines
// without "=", which a key-file reader skips.
std::optional<std::string_view> keyOf(std::string_view line) {
  const auto t = trimmed(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trimmed(t.substr(0, eq));
}

std::string_view valueOf(std::string_view line) {
  const auto t = trimmed(line);
  return trimmed(t.substr(t.find('=') + 1));
}

// The main group's keys as the session reads them: the last of repeated keys wins.
struct MainGroup {
  bool found = false;
  std::optional<std::string> hidden;
  std::optional<std::string> gnomeEnabled;
  std::optional<std::string> exec;
};

MainGroup readMainGroup(std::string_view text) {
  MainGroup group;
  bool inMain = false;
  for (const auto line : splitLines(text)) {
    if (const auto name = groupName(line)) {
      inMain = *name == MAIN_GROUP;
      group.found = group.found || inMain;
      continue;
    }
    if (!inMain) continue;
    const auto key = keyOf(line);
    if (!key) continue;
    const std::string value(valueOf(line));
    if (*key == "Hidden") group.hidden = value;
    if (*key == "X-GNOME-Autostart-enabled") group.gnomeEnabled = value;
    if (*key == "Exec") group.exec = value;
  }
  return group;
}

// A key-file boolean; anything else counts as unset, as the session reads it.
std::optional<bool> asBool(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (*value == "true" || *value == "1") return true;
  if (*value == "false" || *value == "0") return false;
  return std::nullopt;
}

bool isSwitchedOff(const MainGroup& group) {
  return asBool(group.hidden) == true || asBool(group.gnomeEnabled) == false;
}

// The text with key set to value in the main group: every line of that key is
// rewritten, or one line is added after the group's last key. Every other line,
// comments and line ends included, stays as it was.
std::string withKey(std::string_view text, std::string_view key, std::string_view value) {
  const auto lines = splitLines(text);
  const std::string line = std::string(key) + "=" + std::string(value);
  std::vector<std::string> out;
  bool inMain = false;
  bool replaced = false;
  std::optional<std::size_t> insertAt;
  for (const auto l : lines) {
    if (const auto name = groupName(l)) {
      inMain = *name == MAIN_GROUP;
      if (inMain) insertAt = out.size() + 1;
    } else if (inMain && keyOf(l)) {
      insertAt = out.size() + 1;
      if (*keyOf(l) == key) {
        out.push_back(l.ends_with('\r') ? line + "\r" : line);
        replaced = true;
        continue;
      }
    }
    out.emplace_back(l);
  }
  if (!replaced && insertAt) out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insertAt), line);
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '\n';
    result += out[i];
  }
  if (text.ends_with('\n')) result += '\n';
  return result;
}

}  // namespace

std::string desktopExecValue(std::string_view executable) {
  const bool quote = executable.find_first_of(EXEC_RESERVED) != std::string_view::npos;
  std::string argument;
  if (quote) argument += '"';
  for (const char c : executable) {
    if (quote && EXEC_ESCAPED_IN_QUOTES.find(c) != std::string_view::npos) argument += '\\';
    argument += c;
    if (c == '%') argument += '%';
  }
  if (quote) argument += '"';
  // The whole value is then a key-file string, whose escapes are read before the
  // Exec quoting is.
  std::string value;
  for (const char c : argument) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string autostartEntryText(std::string_view execValue) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Virirodad\n"
         "Comment=A desktop mascot for the AI assistants you already use\n"
         "Exec=" +
         std::string(execValue) +
         "\n"
         "Icon=app.virirodad.Mascot\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

AutostartState autostartStateOf(const FileRead& read) {
  if (read.status == ReadStatus::missing) return AutostartState::absent;
  if (read.status != ReadStatus::ok) return AutostartState::unreadable;
  const auto group = readMainGroup(read.text);
  if (!group.found) return AutostartState::unreadable;
  return isSwitchedOff(group) ? AutostartState::disabled : AutostartState::enabled;
}

AutostartChange planAutostartChange(const FileRead& read, bool on, std::string_view execValue) {
  using Kind = AutostartChange::Kind;
  switch (autostartStateOf(read)) {
    case AutostartState::unreadable:
      return {Kind::refuse, {}};
    case AutostartState::absent:
      return on ? AutostartChange{Kind::write, autostartEntryText(execValue)} : AutostartChange{};
    case AutostartState::enabled: {
      if (on) return {};
      const auto group = readMainGroup(read.text);
      if (group.exec && read.text == autostartEntryText(*group.exec)) return {Kind::remove, {}};
      return {Kind::write, withKey(read.text, "Hidden", "true")};
    }
    case AutostartState::disabled: {
      if (!on) return {};
      const auto group = readMainGroup(read.text);
      std::string text = read.text;
      if (asBool(group.hidden) == true) text = withKey(text, "Hidden", "false");
      if (asBool(group.gnomeEnabled) == false) text = withKey(text, "X-GNOME-Autostart-enabled", "true");
      return {Kind::write, std::move(text)};
    }
  }
  return {};
}

AutostartEntry::AutostartEntry(std::filesystem::path file, std::string executable)
    : file_(std::move(file)), execValue_(desktopExecValue(executable)) {}

// The session follows a link in the autostart folder, and so does this read.
FileRead AutostartEntry::read() const {
  return readFileChecked(file_, {MAX_ENTRY_BYTES});
}

AutostartState AutostartEntry::state() const {
  return autostartStateOf(read());
}

bool AutostartEntry::set(bool on) {
  const auto change = planAutostartChange(read(), on, execValue_);
  switch (change.kind) {
    case AutostartChange::Kind::keep:
      return true;
    case AutostartChange::Kind::refuse:
      return false;
    case AutostartChange::Kind::remove: {
      // Removing a link removes only the link, never the file it names.
      std::error_code ec;
      return std::filesystem::remove(file_, ec) && !ec;
    }
    case AutostartChange::Kind::write: {
      std::error_code ec;
      std::filesystem::create_directories(file_.parent_path(), ec);
      // A linked entry is written through its link, keeping the user's file where it is.
      return atomicWriteFile(file_, change.text, FileAccess::shared);
    }
  }
  return false;
}

}  // namespace viri
