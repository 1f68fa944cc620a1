// morse-text keys nothing: the core is linked for its tables and its input
// and output paths, so the keying hooks it must define have nothing to do.
#include "hooks.h"

namespace morse {

void dit(std::FILE*) {}
void dah(std::FILE*) {}
void letter_gap(std::FILE*) {}
void word_gap(std::FILE*) {}
void err(std::FILE*) {}

}  // namespace morse
