// Starting the program at login: the desktop entry in the user's autostart folder
// that the session starts at login, read and written as the user would expect of a
// file that is theirs as much as ours. Reading is lenient (any key file with a
// "[Desktop Entry]" group); an entry the user edited keeps its lines, and one that
// cannot be read is never written over.
//
// Threading: main thread only. Lifetime: AutostartEntry is made by the store and
// kept for the whole run; it holds no open files between calls.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_util.h"

namespace viri {

enum class AutostartState {
  absent,      // No entry: the program does not start at login.
  enabled,     // An entry the session starts.
  disabled,    // An entry the session skips (Hidden=true, X-GNOME-Autostart-enabled=false).
  unreadable,  // Something is there that cannot be read as an entry; it is left alone.
};

// The Exec value that starts the given program: the path quoted as an Exec argument
// when it holds a reserved character, "%" doubled, and the result escaped as a
// key-file string (so a backslash in the path ends up as four).
std::string desktopExecValue(std::string_view executable);

// Our own entry for an Exec value, as written when the user turns starting at login on.
std::string autostartEntryText(std::string_view execValue);

// What the session makes of a read of the entry file.
AutostartState autostartStateOf(const FileRead& read);

// What turning starting at login on or off does to the file.
struct AutostartChange {
  enum class Kind {
    keep,    // Already as asked: nothing is written.
    write,   // Replace the file's contents with text.
    remove,  // Our own unchanged entry goes.
    refuse,  // The file cannot be read: it is not touched, and the answer is no.
  };
  Kind kind = Kind::keep;
  std::string text;
};

// Turning off removes the entry only when it is exactly one this program wrote
// (any Exec); an entry with the user's own lines gets Hidden=true instead, so that
// their edits survive and turning it on again brings them back. Turning on an
// entry that is switched off sets only the keys that switched it off.
AutostartChange planAutostartChange(const FileRead& read, bool on, std::string_view execValue);

class AutostartEntry {
 public:
  // The entry's file, and the program it starts.
  AutostartEntry(std::filesystem::path file, std::string executable);

  [[nodiscard]] AutostartState state() const;
  // False when the file could not be read or written; it is then as before.
  bool set(bool on);

 private:
  [[nodiscard]] FileRead read() const;

  std::filesystem::path file_;
  std::string execValue_;
};

}  // namespace viri
