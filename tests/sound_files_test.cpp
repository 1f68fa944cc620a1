// Sound files through libsndfile, end to end: morse-tone's FLAC, Ogg and
// MP3 read back by morse-text from files and pipes, what a format or a
// pipe cannot hold and bad and cut files refused in one line, and
// morse-text's file operands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string text = "cq cq de dl1abc k\n";

// A file of our own, removed at the end of its scope.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& suffix) {
    char name[] = "/tmp/morse_sound_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::remove(name);
    path = std::string(name) + suffix;
    write("");  // made, for a program's standard output to open
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string bytes() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void write(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
};

// `v` in `n` bytes, high byte first.
std::string be(std::uint64_t v, int n) {
  std::string b;
  for (int i = n - 1; i >= 0; --i) b += static_cast<char>(i < 8 ? v >> (8 * i) & 0xFF : 0);
  return b;
}

// morse-tone's sound in `format` written to a file.
void tone_file(const TempFile& file, const std::vector<std::string>& args) {
  RunOptions to_file;
  to_file.stdout_path = file.path;
  RunResult made = run_program(MORSE_TONE, args, text, to_file);
  ASSERT_EQ(made.status, 0) << made.err;
}

TEST(SoundFiles, EachFormatComesBackByNameAndByPipe) {
  struct Case {
    std::vector<std::string> args;
    const char* magic;  // the file's first bytes
    bool pipe;          // morse-tone writes it into a pipe too
    bool exact;         // lossless: read sample for sample as morse-tone's own voice
  } cases[] = {
      {{"--flac"}, "fLaC", false, true},
      {{"--flac", "--bits", "16", "--rate", "8000"}, "fLaC", false, true},
      {{"--ogg"}, "OggS", true, false},
      {{"--mp3", "--rate", "22050"}, "\xFF", true, false},
      {{"--wav", "--mp3"}, "\xFF", true, false},  // the last format given
      {{"--mp3", "--wav"}, "RIFF", true, true},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    TempFile file(".snd");
    tone_file(file, c.args);
    std::string bytes = file.bytes();
    EXPECT_EQ(bytes.substr(0, std::string(c.magic).size()), c.magic);
    RunResult by_name = run_program(MORSE_TEXT, {"-d", file.path}, "");
    EXPECT_EQ(by_name.out, text);
    EXPECT_EQ(by_name.err.find("(read exactly)") != std::string::npos, c.exact) << by_name.err;
    EXPECT_EQ(by_name.status, 0);
    RunResult from_pipe = run_shell("cat " + file.path + " | " + MORSE_TEXT + " -d");
    EXPECT_EQ(from_pipe.out, text);
    EXPECT_EQ(from_pipe.err, by_name.err);
    if (!c.pipe) continue;
    RunResult piped = run_shell("printf '" + text.substr(0, text.size() - 1) + "\\n' | " +
                                MORSE_TONE + " " + name + "| cat | " + MORSE_TEXT);
    EXPECT_EQ(piped.out, text);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.status, 0);
  }
}

TEST(SoundFiles, WhatAFormatCannotHoldIsRefusedInOneLine) {
  // FLAC's header is written last, so morse-tone writes it to files only;
  // MP3 has its own rates.
  RunResult flac =
      run_shell(std::string("echo e | ") + MORSE_TONE + " --flac | wc -c; exit ${PIPESTATUS[1]}");
  const std::string refused =
      "morse-tone: FLAC is written to a regular file only, not appended to, as its header comes "
      "last (morse-tone --flac < text > practice.flac)\n";
  EXPECT_EQ(flac.out, "0\n");
  EXPECT_EQ(flac.err, refused);
  EXPECT_EQ(flac.status, 1);
  TempFile appended(".flac");
  RunOptions append;
  append.stdout_path = appended.path;
  append.append_stdout = true;
  RunResult appending = run_program(MORSE_TONE, {"--flac"}, text, append);
  EXPECT_EQ(appending.err, refused);
  EXPECT_EQ(appending.status, 1);
  EXPECT_EQ(appended.bytes(), "");
  RunResult rate = run_program(MORSE_TONE, {"--mp3", "--rate", "96000"}, text);
  EXPECT_EQ(rate.out, "");
  EXPECT_EQ(rate.err,
            "morse-tone: MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 "
            "samples per second, not 96000\n");
  EXPECT_EQ(rate.status, 1);

  // A CAF file the library reads by name but none of from a pipe: one line
  // asking for its name. Its description is 8000/s 16-bit mono PCM.
  std::string desc = be(0x40BF400000000000, 8) + "lpcm" + be(2, 4) + be(2, 4) + be(1, 4) +
                     be(1, 4) + be(16, 4);
  TempFile caf(".caf");
  caf.write("caff" + be(1, 2) + be(0, 2) + "desc" + be(desc.size(), 8) + desc + "data" +
            be(4 + 800, 8) + be(0, 4) + std::string(800, '\x20'));
  RunResult by_name = run_program(MORSE_TEXT, {caf.path}, "");
  EXPECT_EQ(by_name.err, "");
  EXPECT_EQ(by_name.status, 0);
  RunResult piped = run_shell("cat " + caf.path + " | " + MORSE_TEXT);
  EXPECT_EQ(piped.err,
            "morse-text: CAF from a pipe: the library reads none of its samples there; give the "
            "file's name (morse-text FILE)\n");
  EXPECT_EQ(piped.status, 1);
}

TEST(SoundFiles, BadAndCutFilesAreOneLineAfterTheTextSoFar) {
  TempFile flac(".flac"), mp3(".mp3"), ogg(".ogg");
  tone_file(flac, {"--flac", "--rate", "8000"});
  tone_file(mp3, {"--mp3", "--rate", "8000"});
  tone_file(ogg, {"--ogg", "--rate", "8000"});
  const std::string half_flac = flac.bytes().substr(0, flac.bytes().size() / 2);
  const std::string ogg_garbage = ogg.bytes().substr(0, 200) + std::string(3000, '\x5A');
  const std::string signature = "fLaC";
  // An MP3 file's first frames, then bytes the decoder loses sync on: it
  // says so on standard error, which must hold only our one line.
  std::string lost = mp3.bytes().substr(0, 400);
  for (int i = 0; i < 3000; ++i) lost += static_cast<char>((i * 7919 + 13) % 251);
  const std::string tag_alone = std::string("ID3\x03") + std::string(3000, '\x11');
  // An AIFF header that gives 1000 16-bit samples at 8000/s, and 100 of
  // them: the library reads what is there; the count says what is not.
  const std::string aiff_cut = "FORM" + be(4 + 26 + 16 + 2000, 4) + "AIFF" + "COMM" + be(18, 4) +
                               be(1, 2) + be(1000, 4) + be(16, 2) + be(0x400BFA00, 4) + be(0, 6) +
                               "SSND" + be(8 + 2000, 4) + be(0, 8) + std::string(200, '\x10');
  struct Case {
    const char* what;
    const std::string& bytes;
    bool by_name;     // read by name (else from a pipe)
    const char* err;  // the start of the one line, after "morse-text: FILE: "
  };
  const Case cases[] = {
      {"a FLAC file cut in half", half_flac, true, "a sound file cut short"},
      {"a FLAC file cut in half, from a pipe", half_flac, false, "a sound file cut short"},
      {"an Ogg header and garbage", ogg_garbage, false, "an Ogg file the library does not read"},
      {"an MP3 tag and nothing the decoder can sync on", tag_alone, false,
       "an MP3 file the library does not read"},
      {"MP3 frames, then bytes out of sync", lost, true,
       "an MP3 file the library does not read (broken, or of a kind it does not know)"},
      {"a FLAC signature alone", signature, true, "a FLAC file the library does not read"},
      {"an AIFF file cut short", aiff_cut, true, "a sound file cut short (1800 bytes"},
      {"an AIFF file cut short, from a pipe", aiff_cut, false,
       "a sound file cut short (100 of its 1000 samples)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(".bad");
    file.write(c.bytes);
    RunResult r = c.by_name ? run_program(MORSE_TEXT, {file.path}, "")
                            : run_shell("cat " + file.path + " | " + MORSE_TEXT);
    std::string prefix = std::string("morse-text: ") + (c.by_name ? file.path + ": " : "") + c.err;
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.status, 1);
  }
  // Cut in half, the first half's text is kept.
  TempFile half(".flac");
  half.write(half_flac);
  std::string copied = run_program(MORSE_TEXT, {half.path}, "").out;
  EXPECT_EQ(copied.substr(0, 5), "cq cq") << copied;
}

TEST(MorseTextFiles, ReadsEachOperandInTurnAndNamesTheOneThatFails) {
  TempFile wav(".wav"), script(".txt"), cut(".txt");
  tone_file(wav, {"--wav", "-w", "25"});
  RunOptions to_file;
  to_file.stdout_path = script.path;
  run_program(MORSE_SCRIPT, {}, "paris\n", to_file);
  std::string dots = run_program(MORSE_DOTS, {}, "morse\n").out;
  // Each file in its own format and units, its text ending its line; a
  // missing one is named, the rest still read, and the status is 1.
  RunResult r = run_program(MORSE_TEXT, {wav.path, "/nonexistent/x.wav", "-", script.path}, dots);
  EXPECT_EQ(r.out, text + "morse\nparis\n");
  EXPECT_EQ(r.err, "morse-text: /nonexistent/x.wav: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  // A script cut short says so with its file's name and line, after its
  // text; arguments beginning with "-" that match no option are still
  // ignored.
  cut.write(script.bytes().substr(0, script.bytes().find("</Ditalogue>")));
  RunResult named = run_program(MORSE_TEXT, {"-zzz", cut.path, script.path}, "");
  EXPECT_EQ(named.out, "paris\nparis\n");
  EXPECT_EQ(named.err, "morse-text: " + cut.path + ": line 3: the script ends early\n");
  EXPECT_EQ(named.status, 1);
  // A WAV file cut in half keeps the text of its first half, ended with a
  // line end before the line that says it was cut; so does each file's
  // text whose last word no gap follows.
  TempFile half(".wav"), last(".txt");
  half.write(wav.bytes().substr(0, wav.bytes().size() / 2));
  last.write(".-");
  RunResult halves = run_program(MORSE_TEXT, {half.path, last.path, last.path}, "");
  EXPECT_EQ(halves.out.substr(0, 6), "cq cq ") << halves.out;
  EXPECT_EQ(halves.out.substr(halves.out.size() - 7), "\n*a\n*a\n") << halves.out;
  EXPECT_EQ(halves.err.rfind("morse-text: " + half.path + ": a WAV file cut short (", 0), 0u)
      << halves.err;
  // With --all each file's seconds start at its own beginning.
  std::string once = run_program(MORSE_TEXT, {"--all", wav.path}, "").out;
  EXPECT_EQ(once.substr(0, 12), "0.00 800 cq\n");
  EXPECT_EQ(run_program(MORSE_TEXT, {"--all", wav.path, wav.path}, "").out, once + once);
}

}  // namespace
