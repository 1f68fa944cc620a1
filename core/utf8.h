// A UTF-8 decoder in front of the reader: bytes in, code points out, as the
// bytes arrive (a sequence may be split across input blocks).
#pragma once

namespace morse {

/// Decodes UTF-8 byte by byte. Each maximal subpart of an ill-formed
/// sequence (the Unicode standard's rule, as the WHATWG decoder applies it)
/// comes out as one U+FFFD; overlong forms, surrogates and code points
/// above U+10FFFF are ill-formed. A byte-order mark at the very start is
/// dropped.
class Utf8Decoder {
 public:
  /// What an ill-formed subpart decodes to.
  static constexpr char32_t ill_formed = 0xFFFD;

  /// Takes one byte; calls emit(code point) for each character it ends
  /// (none, one, or two when it ends an ill-formed subpart and is a
  /// character itself).
  template <class Emit>
  void feed(unsigned char b, Emit&& emit) {
    if (needed_ == 0) {
      if (b < 0x80) return put(b, emit);
      if (b >= 0xC2 && b <= 0xDF) {
        start(1, b & 0x1F);
      } else if (b >= 0xE0 && b <= 0xEF) {
        start(2, b & 0x0F);
        if (b == 0xE0) lower_ = 0xA0;  // no overlong forms
        if (b == 0xED) upper_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        start(3, b & 0x07);
        if (b == 0xF0) lower_ = 0x90;  // no overlong forms
        if (b == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
      } else {
        put(ill_formed, emit);
      }
      return;
    }
    if (b < lower_ || b > upper_) {
      reset();
      put(ill_formed, emit);
      return feed(b, emit);  // the byte begins what follows
    }
    lower_ = 0x80;
    upper_ = 0xBF;
    point_ = point_ << 6 | (b & 0x3F);
    if (++seen_ < needed_) return;
    char32_t done = point_;
    reset();
    put(done, emit);
  }

  /// At the end of the input: a sequence left open is one ill-formed subpart.
  template <class Emit>
  void finish(Emit&& emit) {
    if (needed_ == 0) return;
    reset();
    put(ill_formed, emit);
  }

  /// True when no sequence is open: an ASCII byte now is that character.
  bool idle() const { return needed_ == 0; }
  /// Notes that text has begun elsewhere (a byte-order mark is no longer
  /// at the start).
  void started() { started_ = true; }

 private:
  void start(int needed, unsigned bits) {
    needed_ = needed;
    point_ = bits;
  }
  void reset() {
    needed_ = seen_ = 0;
    point_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
  }
  template <class Emit>
  void put(char32_t c, Emit& emit) {
    bool first = !started_;
    started_ = true;
    if (first && c == 0xFEFF) return;
    emit(c);
  }

  int needed_ = 0, seen_ = 0;
  char32_t point_ = 0;
  unsigned lower_ = 0x80, upper_ = 0xBF;
  bool started_ = false;
};

}  // namespace morse
