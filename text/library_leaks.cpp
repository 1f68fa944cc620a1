// Built into morse-text and its fuzzers under LeakSanitizer: leaks inside
// the sound-file library and its codecs on broken files (libvorbis's
// header state, left by libsndfile when an Ogg stream fails to open) are
// theirs, not ours, and the process ends right after such a file anyway.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsndfile.so\n"
         "leak:libvorbis.so\n"
         "leak:libvorbisenc.so\n"
         "leak:libogg.so\n"
         "leak:libFLAC.so\n"
         "leak:libopus.so\n"
         "leak:libmpg123.so\n"
         "leak:libmp3lame.so\n";
}

// Quiet about the suppressions used: standard error holds the one line.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
