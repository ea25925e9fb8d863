// Writing of true-colour PNG files, the one place where the batch converter
// meets libpng's writing side.
//
// Format written: 8-bit RGB (colour type 2), no interlacing, default
// compression and filters, no ancillary chunks, so the same pixels always
// give the same bytes.
#pragma once
#include <cstdint>
#include <string>

// Writes `width` x `height` packed RGB pixels (3 bytes each, rows top to
// bottom, no padding) to `path`, replacing the file once the new one is
// complete (staged as the outputs are). The pixels stay the caller's. Returns
// false, with the reason in `error`, when the file cannot be created or
// written; the previous file is then kept and nothing else is left.
bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 std::string& error);
