// The chief header of the Morse core: the code table and encoder, the text
// reader, the keying hooks every program defines, and the speed options
// with their units. Each module has its own header; this one gathers them.
#pragma once

#include "code_table.h"
#include "hooks.h"
#include "options.h"
#include "reader.h"
#include "speed.h"
