// PNG encoding into memory, for outputs that are staged like the others (the
// detail mask G writes).
//
// Format written: 8 bits a sample, grey (one byte a pixel, colour type 0) or
// RGB (three, colour type 2), no interlacing, default compression and
// filters, no ancillary chunks, so the same pixels always give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Encodes `width` x `height` pixels of `channels` (1 or 3) bytes each, rows
// top to bottom without padding, into `png` (replaced). The pixels stay the
// caller's. Returns false, with libpng's reason in `error`, when encoding
// fails; `png` is then empty.
bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& png,
               std::string& error);
