// Small file helpers on the standard library and POSIX. Reads are bounded so that a
// huge or endless file (a device, a FIFO) cannot stall the program; writes replace a
// file atomically so that a crash never leaves half a file behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace viri {

// No value when the path is not a readable regular file or is larger than maxBytes.
std::optional<std::string> readFileLimited(const std::filesystem::path& path, std::size_t maxBytes);

// Writes to a temporary file beside the target, flushes it to disk, renames it over
// the target and flushes the folder. False on any failure; the old file then stays.
// A symbolic link is written through to the file it names (as dotfile managers
// link a configuration), and an existing file keeps its permission bits; a new
// file gets 0644 less the umask.
bool atomicWriteFile(const std::filesystem::path& path, std::string_view bytes);

// "2026-01-31T09:05:00Z": UTC, whole seconds.
std::string formatIso8601(std::chrono::system_clock::time_point when);
// "20260131T090500Z", for file names.
std::string formatCompactTimestamp(std::chrono::system_clock::time_point when);

}  // namespace viri
