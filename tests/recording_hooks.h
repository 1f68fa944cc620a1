// Keying hooks for the core's tests: each call appends a token to a string
// (". dit", "- dah", "| letter gap", "/ word gap", "x err").
#pragma once

#include <cstdio>
#include <string>

namespace recording {

/// The tokens written by the hooks since the last reset.
extern std::string calls;
/// Every hook call whose stream was not `expected_out` counts here.
extern int wrong_stream;
extern std::FILE* expected_out;

void reset(std::FILE* out);

/// The calls that reading `input` through read_text makes.
std::string read_calls(const std::string& input);

}  // namespace recording
