// A Z80 assembler for the cartridge build script and the files it reads.
//
// Modelled: the dialect Velmora's own build script and raster code are
// written in, and nothing more. Directives buildcpr, bank N, org, read,
// incbin, defb, defw, defs; labels with or without a colon, local labels
// (".name", scoped to the last global label); several statements on a line
// separated by ':'; ';' comments; numbers in decimal, '#' or '&' hex and '%'
// binary; '$'; expressions of numbers, labels and '$' joined by '+' and '-';
// the instruction forms those files use, with the registers of each form.
// Mnemonics, registers and directives may be in any case; labels are
// case-sensitive.
//
// Not modelled: macros, conditionals, other directives, strings in defb,
// operators other than '+' and '-', index offsets, undocumented instructions.
// Anything outside the dialect is an error, never a guess.
//
// Output: 16 KB banks. `bank N` starts bank N at address 0; a byte assembled
// at address A lands at offset A mod 16384 of the current bank. Bytes nothing
// assembles into are 0. Running past the end of a bank, or assembling twice
// into the same byte, is an error.
//
// Paths in read and incbin are used as written (relative to the working
// directory), as Velmora writes them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int ASM_BANK_BYTES = 16384;
inline constexpr int ASM_MAX_BANKS = 32;  // 512 KB, the largest Plus cartridge

// Largest file `read` takes; an `incbin` takes at most ASM_BANK_BYTES.
inline constexpr size_t ASM_MAX_TEXT_BYTES = size_t{16} << 20;

// Reads a whole file of at most `limit` bytes into `bytes`. On failure
// returns false with a short reason ("No such file or directory").
using SourceReader = std::function<bool(const std::string& path, size_t limit,
                                        std::string& bytes, std::string& reason)>;

// The reader of the real file system (no file table: a missing file is an
// assembly error, not the end of the process). Reads regular files only,
// never more than `limit` bytes of them: a device, a pipe or a folder is
// refused without being read ("not a regular file"), so that a link to
// /dev/zero or a pipe with no writer cannot exhaust memory or hang it.
bool ReadSourceFile(const std::string& path, size_t limit, std::string& bytes,
                    std::string& reason);

struct AssembleResult {
  bool ok = false;
  // Banks 0 to the highest bank a `bank` statement selected (bank 0 also
  // when code comes before any), ASM_BANK_BYTES bytes each.
  std::vector<std::vector<uint8_t>> banks;
  // On failure: "<file>:<line>: <what is wrong> in '<statement>'", or
  // "<file>: <reason>" when the top file cannot be read.
  std::string error;
};

// Assembles the program whose top file is `path`. Owns nothing beyond the
// result; every failure is reported in it.
AssembleResult AssembleFile(const std::string& path, const SourceReader& reader = ReadSourceFile);

// Same for a top file given as text; `name` stands for it in errors.
AssembleResult AssembleText(const std::string& name, const std::string& text,
                            const SourceReader& reader = ReadSourceFile);
