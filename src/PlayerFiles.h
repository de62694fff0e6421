#pragma once

#include <cstdint>
#include <string>

// The player's own painting and sounds, named on the command line.

// Far above any camera's picture, and still a size whose decoding fits in a desktop's memory.
constexpr std::uint64_t kLargestPicturePixels = 100'000'000;

// Names on the command line are the player's, relative to where they started the program, not to
// the data folder.
std::string fromWhereStarted(const std::string& path);

// Why the picture cannot be the painting, as the reason of a one-line message; empty when it can.
std::string paintingRefusal(const std::string& path);
// Why the folder cannot give the sounds (it is not there, not a folder, or holds no file that reads
// as a sound), as the reason of a one-line message; empty when it can.
std::string soundsFolderRefusal(const std::string& path);
