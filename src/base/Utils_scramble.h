// Utils, scrambling: the reversible scrambling of texts that packages use.
#pragma once

#include <string>

// Reversible scrambling of texts: encoding gives "Scrambled=01", the key character (33..122, random)
// and each character i (from 1) XOR-ed with (i + k) mod 256, k changing its sign after every
// character; decoding undoes it. Encoding a marked text or decoding an unmarked one changes nothing;
// the marker alone decodes to the empty text. hexForm: the scrambled text as upper-case hex pairs.
std::string ScrambleText(const std::string& text, bool encode, bool hexForm);
// ScrambleText with the given key for encoding.
std::string ScrambleTextKeyed(const std::string& text, bool encode, bool hexForm, int key);
