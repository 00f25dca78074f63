// Helpers for putting damaged entry names right once the entries are in the workspace tree:
// comparing names and file contents, and moving a file to another name below the tree without
// following a link or replacing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace salvage {

// Whether a and b have the same length and differ in exactly one bit.
[[nodiscard]] bool OneBitApart(std::string_view a, std::string_view b);

// The CRC-32 of the whole file at path; nullopt when it cannot be read to its end.
[[nodiscard]] std::optional<std::uint32_t> CrcOfFile(const std::string& path);

// Whether the files at a and b can both be read and hold the same bytes.
[[nodiscard]] bool SameFileBytes(const std::string& a, const std::string& b);

// Moves the file at the relative name from below tree to the relative name to (whose folders
// are made as needed). A to that ends with '/' names a directory: the file is removed and the
// directory made. Nothing that exists is replaced and no link is followed. Returns whether the
// move was made.
[[nodiscard]] bool MoveTreeFile(const std::string& tree, std::string_view from,
                                std::string_view to);

// Removes the file at the relative name from below tree; whether it is gone.
bool RemoveTreeFile(const std::string& tree, std::string_view name);

} // namespace salvage
