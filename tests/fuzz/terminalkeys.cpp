// SPDX-License-Identifier: MIT
// Fuzzes the terminal key decoder with whatever bytes a terminal, a paste or
// line noise could send, read in pieces of any size, with the Esc wait
// running out between any two reads, as the terminal backend drives it.
//
// What must hold, besides no crash and no hang:
// - an extended key arrives whole: the 0 and a scan code other than 0,
//   from the same call, as the backend hands each call's codes to getch as
//   it gets them;
// - what is held back never grows past one sequence;
// - after the wait runs out nothing stays pending;
// - whatever came before, a lone Esc is Esc, and a plain character is itself;
// - pieces do not matter: the same bytes one at a time give the same codes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/terminal/keys.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "terminal key decoder: %s\n", what);
    std::abort();
}

// The codes of one call: a sequence of whole keys.
void require_whole(const std::vector<uint8_t>& codes, size_t from) {
    for (size_t i = from; i < codes.size(); ++i) {
        if (codes[i] != 0) continue;
        require(++i < codes.size(), "an extended key split across calls");
        require(codes[i] != 0, "an extended key of scan code 0");
    }
}

void decode(key_decoder& decoder, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& codes) {
    size_t before = codes.size();
    decode_keys(decoder, bytes.data(), bytes.size(), codes);
    require_whole(codes, before);
    require(decoder.length < sizeof decoder.pending, "more held back than one sequence");
}

// The Esc wait ran out: what the backend does then.
void timeout(key_decoder& decoder, std::vector<uint8_t>& codes) {
    if (!escape_pending(decoder)) return;
    size_t before = codes.size();
    flush_keys(decoder, codes);
    require_whole(codes, before);
    require(!escape_pending(decoder), "still waiting after the wait ran out");
}

// After anything, and the wait, `byte` on its own gives exactly `expected`.
void require_resync(key_decoder decoder, uint8_t byte, uint8_t expected) {
    std::vector<uint8_t> codes;
    timeout(decoder, codes);
    codes.clear();
    decode(decoder, {byte}, codes);
    timeout(decoder, codes);
    require(codes.size() == 1 && codes[0] == expected, byte == 0x1b ? "a lone Esc is not Esc" : "a character lost");
    require(decoder.length == 0, "a key left pending after it was delivered");
}

}  // namespace

// The input: one byte of options (bit 0: a Latin-1 terminal; the rest picks
// the character for the last check), then reads, each a byte giving its
// length less one in bits 0-5 and in bit 7 whether the wait runs out after
// it, and that many bytes from the terminal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    key_decoder pieces, byte_wise;
    pieces.utf8 = byte_wise.utf8 = (data[0] & 1) == 0;
    uint8_t character = uint8_t(0x20 + (data[0] >> 1) % 95);
    std::vector<uint8_t> piece_codes, byte_codes;
    for (size_t at = 1; at < size;) {
        uint8_t header = data[at++];
        size_t length = std::min(size_t(header & 0x3f) + 1, size - at);
        std::vector<uint8_t> read(data + at, data + at + length);
        at += length;
        decode(pieces, read, piece_codes);
        for (uint8_t byte : read) decode(byte_wise, {byte}, byte_codes);
        if (header & 0x80) {
            timeout(pieces, piece_codes);
            timeout(byte_wise, byte_codes);
        }
        require(piece_codes == byte_codes, "the codes depend on how the bytes were split");
    }
    require_resync(pieces, 0x1b, 0x1b);
    require_resync(pieces, character, character);
    return 0;
}
