// SPDX-License-Identifier: MIT
// The terminal's keyboard decoded into getch codes: the bytes a terminal
// sends (characters, control codes, Esc sequences of xterm, VT220, rxvt and
// the Linux console) become the codes a PC keyboard gives, with extended keys
// as 0 and the PC scan code. Pure: bytes in, codes out, no terminal involved.
//
// Bytes may come split anywhere across reads. An Esc that could begin a
// sequence waits for more; when no more comes within a short time the caller
// flushes it, and a lone Esc then reads as Esc. Bytes that make no key are
// dropped, never delivered as some other key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct key_decoder {
    bool utf8 = true;          // characters arrive in UTF-8; otherwise one byte each, as Latin-1
    uint8_t pending[32] = {};  // a sequence or character still arriving
    size_t length = 0;
    bool discarding = false;  // inside a sequence too long to hold: drop up to its end
};

// Decodes bytes read from the terminal and appends the codes they complete.
void decode_keys(key_decoder& decoder, const uint8_t* bytes, size_t count, std::vector<uint8_t>& codes);

// True while an Esc sequence is incomplete: if nothing follows soon, call flush_keys.
bool escape_pending(const key_decoder& decoder);

// Nothing followed in time: what is pending is a key on its own (a lone Esc
// is Esc, Esc [ and Esc O are Alt+[ and Alt+O) or is dropped.
void flush_keys(key_decoder& decoder, std::vector<uint8_t>& codes);
