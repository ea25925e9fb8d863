// The assembler on small programs: the dialect's syntax (labels, local
// labels, statements on one line, numbers, '$'), banks and org, the files
// read and included, and the errors that must stop it.
#include "asm/assembler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <string>
#include <vector>

namespace {

// Files held in memory, so that tests need no disk.
struct MemoryFiles {
  std::map<std::string, std::string> files;
  SourceReader Reader() const {
    return [this](const std::string& path, size_t limit, std::string& bytes, std::string& reason) {
      const auto it = files.find(path);
      if (it == files.end()) {
        reason = "No such file or directory";
        return false;
      }
      if (it->second.size() > limit) {
        reason = "too large";
        return false;
      }
      bytes = it->second;
      return true;
    };
  }
};

// at() throws if the bank does not exist, but offset + count is not checked and must stay within
// the bank.
std::vector<uint8_t> Bytes(const AssembleResult& r, int bank, size_t offset, size_t count) {
  const auto& b = r.banks.at(bank);
  return std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + count);
}

TEST(Assembler, SyntaxOfTheDialect) {
  // Labels with and without colon, several statements per line, comments,
  // every number form, '$', local labels per global scope, forward labels.
  const std::string text =
      "; comment line\r\n"
      "buildcpr\r\nbank 0\r\norg 0\r\n"
      "jr after ; forward\r\n"
      "data: defb #3f, 48,&A0,%101, -1\r\n"
      " after\r\n"
      "first: ld b,2: .loop: dec b: jr nz,.loop\r\n"
      "second:ld b,3: .loop: djnz .loop: djnz $: ld hl,data+1-0: ld bc,2048+256\r\n"
      "defw first, #1234\r\n"
      "DEFS 3,#AA\r\n"
      "LD A,B\r\n";
  const AssembleResult r = AssembleText("t.asm", text);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.banks.size(), 1u);
  // Addresses behind the jumps: data takes bytes 2 to 6, so after and first are both 7, and jr
  // after stores 7 - 2 = 5. The first .loop is 9 and its jr ends at 12, giving -3 (#FD). The
  // second .loop is 14, a label of its own under second, giving -2 (#FE).
  const std::vector<uint8_t> expected = {
      0x18, 0x05,                          // jr after (address 7)
      0x3F, 0x30, 0xA0, 0x05, 0xFF,        // data
      0x06, 0x02, 0x05, 0x20, 0xFD,        // first: ld b,2 / .loop: dec b / jr nz,.loop
      0x06, 0x03, 0x10, 0xFE, 0x10, 0xFE,  // second: ld b,3 / djnz .loop / djnz $
      0x21, 0x03, 0x00, 0x01, 0x00, 0x09,  // ld hl,data+1 / ld bc,2304
      0x07, 0x00, 0x34, 0x12,              // defw first, #1234
      0xAA, 0xAA, 0xAA, 0x78};             // defs 3,#AA / ld a,b
  EXPECT_EQ(Bytes(r, 0, 0, expected.size()), expected);
  // The rest of a bank is zero, so a zero here shows that the last statement emitted no extra
  // byte.
  EXPECT_EQ(r.banks[0][expected.size()], 0);
}

TEST(Assembler, BanksOrgAndIncludedFiles) {
  MemoryFiles disk;
  // The included text carries on at the reader's address: after the nop at #38, here is #39. DJNZ
  // sits at #3C without a final newline; its target #3B is 3 before the next instruction at #3E,
  // hence #FD at #3D.
  disk.files["part.asm"] = "here: ld hl,here\r\nDJNZ $-1";
  disk.files["pic.bin"] = std::string("\x01\x02\x03", 3);
  disk.files["empty.bin"] = "";
  disk.files["odd'name;x:y.bin"] = "\x7F";
  const std::string text =
      "bank 0\norg #38\nnop\nread 'part.asm'\n"
      "bank 1\nincbin 'empty.bin'\n"
      "bank 3\nincbin 'pic.bin'\n"
      "org #C000+#3FFF\nincbin 'odd'name;x:y.bin' ; a path with quote, semicolon and colon\n";
  const AssembleResult r = AssembleText("top.asm", text, disk.Reader());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.banks.size(), 4u);  // 0 to the highest bank selected
  for (const auto& bank : r.banks) EXPECT_EQ(bank.size(), 16384u);
  EXPECT_EQ(Bytes(r, 0, 0x38, 5), (std::vector<uint8_t>{0x00, 0x21, 0x39, 0x00, 0x10}));
  EXPECT_EQ(r.banks[0][0x3D], 0xFD);
  EXPECT_EQ(r.banks[0][0], 0);
  // Bank 1 was selected but received only an empty file, and bank 2 was never selected; both must
  // still come out as full banks of zeros.
  EXPECT_EQ(r.banks[1], std::vector<uint8_t>(16384, 0));
  EXPECT_EQ(r.banks[2], std::vector<uint8_t>(16384, 0));
  EXPECT_EQ(Bytes(r, 3, 0, 4), (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ(r.banks[3][16383], 0x7F);  // #FFFF lands at offset #3FFF
}

TEST(Assembler, ErrorsNameFileLineAndStatement) {
  MemoryFiles disk;
  disk.files["inner.asm"] = "nop\nld a,(ix+1)\n";
  disk.files["self.asm"] = "read 'self.asm'\n";
  disk.files["big.bin"] = std::string(16384, '\0');
  struct Case {
    const char* text;
    const char* error;  // the whole message
  };
  const Case cases[] = {
      {"nop\nfoo bar\n", "t.asm:2: unknown statement 'foo' in 'foo bar'"},
      {"ld a,b: exx", "t.asm:1: instruction 'exx' is not supported in 'exx'"},
      {"nop\nread 'inner.asm'\n", "inner.asm:2: unknown form of ld in 'ld a,(ix+1)'"},
      {"read 'missing.asm'",
       "t.asm:1: cannot read 'missing.asm': No such file or directory in "
       "'read 'missing.asm''"},
      {"read 'self.asm'",
       "self.asm:1: files read inside each other too deeply in 'read 'self.asm''"},
      {"incbin 'open", "t.asm:1: path without its closing quote in 'incbin 'open'"},
      {"jp nowhere", "t.asm:1: label 'nowhere' is not defined in 'jp nowhere'"},
      {"x: nop\nx: nop", "t.asm:2: label 'x' defined twice in 'x'"},
      {"ld a,256", "t.asm:1: value 256 does not fit a byte in 'ld a,256'"},
      {"ld a,3*4", "t.asm:1: unexpected '*4' in expression '3*4' in 'ld a,3*4'"},
      {"ld a,#FG", "t.asm:1: bad digit 'G' in '#FG' in 'ld a,#FG'"},
      {"defb 'A'", "t.asm:1: unexpected ''A'' in expression ''A'' in 'defb 'A''"},
      {"org 0\njr far\ndefs 200\nfar: nop",
       "t.asm:2: jump target 202 out of reach (200 bytes) in "
       "'jr far'"},
      {"nop 1", "t.asm:1: nop takes no operand in 'nop 1'"},
      {"out (c),(hl)", "t.asm:1: unknown form of out in 'out (c),(hl)'"},
      {"jr po,0", "t.asm:1: unknown form of jr in 'jr po,0'"},
      {"bank 32", "t.asm:1: bank 32 is not 0..31 in 'bank 32'"},
      {"org #3FFF\nld hl,0", "t.asm:2: bank 0 overflows 16 KB (16386 bytes) in 'ld hl,0'"},
      {"bank 2\nincbin 'big.bin'\nnop", "t.asm:3: bank 2 overflows 16 KB (16385 bytes) in 'nop'"},
      {"org 4\nnop\norg 4\nnop", "t.asm:4: bank 0 offset 4 is assembled into twice in 'nop'"},
      {"defs later\nlater:", "t.asm:1: label 'later' is not defined in 'defs later'"},
      // Relative jumps that would wrap around the address space.
      {"org 0\njr -2", "t.asm:2: jump target -2 is not an address in 'jr -2'"},
      {"org 1\njr nz,$-2", "t.asm:2: jump target -1 is not an address in 'jr nz,$-2'"},
      {"org #FFF0\njr #10010", "t.asm:2: jump target 65552 is not an address in 'jr #10010'"},
      {"org #FFF0\ndjnz #10000", "t.asm:2: jump target 65536 is not an address in 'djnz #10000'"},
  };
  for (const Case& c : cases) {
    const AssembleResult r = AssembleText("t.asm", c.text, disk.Reader());
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_TRUE(r.banks.empty()) << c.text;
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << "\n gave: " << r.error;
  }
  const AssembleResult missing = AssembleFile("gone.asm", disk.Reader());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "gone.asm: No such file or directory");
}

// Unary signs in any number, read without recursion; relative jumps to the
// very ends of the address space still assemble.
TEST(Assembler, LongRunsOfSignsAndJumpsToTheEnds) {
  const std::string signs(100000, '-');
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"defb " + signs + "1", {0x01}},
      {"defb -" + signs + "1", {0xFF}},
      {"defb 3-" + signs + "+-1", {0x04}},  // 3 minus -1
      {"org 2\njr 0", {0x18, 0xFC}},
      {"org #FFF0\njr #FFFF", {0x18, 0x0D}},
  };
  for (const Case& c : cases) {
    const AssembleResult r = AssembleText("t.asm", c.text);
    ASSERT_TRUE(r.ok) << c.text.substr(0, 40) << ": " << r.error.substr(0, 200);
    const size_t at = c.text.rfind("org #FFF0", 0) == 0 ? 0x3FF0 : c.text.rfind("org 2", 0) == 0 ? 2 : 0;
    EXPECT_EQ(Bytes(r, 0, at, c.bytes.size()), c.bytes) << c.text.substr(0, 40);
  }
}

// The reader of the real file system takes regular files only and never
// reads past its limit: a device, a pipe with no writer or a folder is
// refused at once, whatever it would give.
TEST(Assembler, ReadsOnlyRegularFilesAndOnlyUpToTheLimit) {
  char folder[] = "/tmp/velmora-asm-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string pipe = dir + "/pipe", plain = dir + "/plain.bin";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  FILE* file = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("abcdef", file);
  std::fclose(file);
  struct Case {
    std::string path;
    size_t limit;
    bool read;
    const char* reason;
  };
  const Case cases[] = {
      {"/dev/zero", ASM_BANK_BYTES, false, "not a regular file"},
      {"/dev/null", ASM_BANK_BYTES, false, "not a regular file"},
      {pipe, ASM_MAX_TEXT_BYTES, false, "not a regular file"},
      {dir, ASM_MAX_TEXT_BYTES, false, "not a regular file"},
      {plain, 5, false, "larger than 5 bytes"},
      {plain, 6, true, ""},
  };
  for (const Case& c : cases) {
    std::string bytes, reason;
    EXPECT_EQ(ReadSourceFile(c.path, c.limit, bytes, reason), c.read) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
    EXPECT_EQ(bytes, c.read ? "abcdef" : "") << c.path;
  }
  // An incbin of a device fails with the reason, after reading nothing.
  const AssembleResult r = AssembleText("t.asm", "incbin '/dev/zero'");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "t.asm:1: cannot read '/dev/zero': not a regular file in 'incbin '/dev/zero''");
  ::unlink(pipe.c_str());
  ::unlink(plain.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
