// SPDX-License-Identifier: MIT
// The terminal key decoder. Each byte is added to what is pending and the
// pending bytes are scanned from the start: a complete key is taken off the
// front, an incomplete one waits for more bytes (or the Esc timeout), and an
// impossible one is dropped. Pending input never exceeds one sequence.
#include "platform/terminal/keys.h"

#include <cstring>
#include <iterator>

#include "platform/key_table.h"

namespace {

constexpr uint8_t esc = 0x1b;

// clang-format off
enum named : uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, page_up, page_down, insert, del, tab,
};
// clang-format on

// The key table's row of each named key, in the order of `named`.
constexpr const key_row* extended_keys[] = {
    &key_named("F1"),      &key_named("F2"),        &key_named("F3"),        &key_named("F4"),
    &key_named("F5"),      &key_named("F6"),        &key_named("F7"),        &key_named("F8"),
    &key_named("F9"),      &key_named("F10"),       &key_named("F11"),       &key_named("F12"),
    &key_named("ArrowUp"), &key_named("ArrowDown"), &key_named("ArrowLeft"), &key_named("ArrowRight"),
    &key_named("Home"),    &key_named("End"),       &key_named("PageUp"),    &key_named("PageDown"),
    &key_named("Insert"),  &key_named("Delete"),    &key_named("Tab"),
};
static_assert(std::size(extended_keys) == tab + 1);

// Modifiers as xterm sends them: the parameter is 1 + these bits.
constexpr int shift_bit = 1, alt_bit = 2, ctrl_bit = 4, meta_bit = 8;

// Esc [ number ~ (VT220, xterm, rxvt, the Linux console).
struct tilde_key {
    int number;
    named key;
};
constexpr tilde_key tilde_keys[] = {
    {1, home}, {2, insert}, {3, del}, {4, end},  {5, page_up}, {6, page_down}, {7, home},
    {8, end},  {11, f1},    {12, f2}, {13, f3},  {14, f4},     {15, f5},       {17, f6},
    {18, f7},  {19, f8},    {20, f9}, {21, f10}, {23, f11},    {24, f12},
};

// Esc [ letter and Esc O letter; '*' is either. rxvt marks Shift and Ctrl on
// the arrows by lower case; Esc [ Z is Shift+Tab.
struct letter_key {
    char introducer;
    char final;
    named key;
    int modifiers;
};
constexpr letter_key letter_keys[] = {
    {'*', 'A', up, 0},           {'*', 'B', down, 0},
    {'*', 'C', right, 0},        {'*', 'D', left, 0},
    {'*', 'H', home, 0},         {'*', 'F', end, 0},
    {'*', 'P', f1, 0},           {'*', 'Q', f2, 0},
    {'*', 'R', f3, 0},           {'*', 'S', f4, 0},
    {'[', 'Z', tab, shift_bit},  {'[', 'a', up, shift_bit},
    {'[', 'b', down, shift_bit}, {'[', 'c', right, shift_bit},
    {'[', 'd', left, shift_bit}, {'O', 'a', up, ctrl_bit},
    {'O', 'b', down, ctrl_bit},  {'O', 'c', right, ctrl_bit},
    {'O', 'd', left, ctrl_bit},
};

// The application keypad, Esc O letter: the character its key stands for.
constexpr char keypad_finals[] = "MXjklmnopqrstuvwxy";
constexpr char keypad_characters[] = "\r=*+,-./0123456789";

// Alt with a letter, a digit or a bracket: the scan code of the key it is on
// on a US keyboard. HID numbers the letters a to z, then the digits 1 to 9
// and 0.
int alt_scancode(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') byte = uint8_t(byte - 'A' + 'a');
    const int usage = byte >= 'a' && byte <= 'z'   ? 0x04 + (byte - 'a')
                      : byte >= '1' && byte <= '9' ? 0x1e + (byte - '1')
                      : byte == '0'                ? 0x27
                      : byte == '['                ? 0x2f
                      : byte == ']'                ? 0x30
                                                   : -1;
    const key_row* row = key_at(usage);
    return row ? uint8_t(row->alt) : -1;
}

enum class outcome { incomplete, key, dropped };

// What the front of the pending bytes holds. `used` bytes are taken off; the
// codes come from `key` and `modifiers` when key is set, or are given.
struct found {
    outcome result = outcome::dropped;
    size_t used = 1;
    int key = -1;
    int modifiers = 0;
    uint8_t codes[2] = {};
    size_t count = 0;
};

found incomplete() { return {outcome::incomplete, 0}; }
found dropped(size_t used) { return {outcome::dropped, used}; }
found character(size_t used, uint8_t code) { return {outcome::key, used, -1, 0, {code}, 1}; }
found extended_code(size_t used, uint8_t scancode) { return {outcome::key, used, -1, 0, {0, scancode}, 2}; }
found named_key(size_t used, int key, int modifiers) { return {outcome::key, used, key, modifiers}; }

// Esc and then `byte`, a key pressed with Alt.
found alt_key(uint8_t byte) {
    int scancode = alt_scancode(byte);
    return scancode >= 0 ? extended_code(2, uint8_t(scancode)) : dropped(2);  // dropped: it has no scan code here
}

// Parameters of a sequence: at most two numbers, digits and ';' only.
// Missing numbers are -1.
bool parameters(const uint8_t* from, const uint8_t* to, int* numbers) {
    numbers[0] = numbers[1] = -1;
    int index = 0;
    for (const uint8_t* at = from; at < to; ++at) {
        if (*at == ';') {
            if (++index > 1) return false;
        } else if (*at >= '0' && *at <= '9') {
            numbers[index] = (numbers[index] < 0 ? 0 : numbers[index]) * 10 + (*at - '0');
            if (numbers[index] > 9999) return false;
        } else {
            return false;  // private markers, sub-parameters: nothing a key sends here
        }
    }
    return true;
}

// xterm's modifier parameter to modifier bits, or -1.
int modifier_bits(int number) {
    if (number < 0) return 0;
    if (number < 1 || number > 16) return -1;
    return number - 1;
}

found letter(char introducer, uint8_t final, size_t used, int modifiers) {
    for (const letter_key& entry : letter_keys)
        if (entry.final == char(final) && (entry.introducer == '*' || entry.introducer == introducer))
            return named_key(used, entry.key, entry.modifiers | modifiers);
    return dropped(used);
}

// Esc [ ... : a parameter list and a final byte.
found scan_csi(const uint8_t* p, size_t n) {
    if (n == 2) return incomplete();
    if (p[2] < 0x20 || p[2] > 0x7e) return alt_key('[');  // Alt+[ and then another key
    if (p[2] == '[') {                                    // the Linux console's F1 to F5: Esc [ [ A to E
        if (n == 3) return incomplete();
        if (p[3] >= 'A' && p[3] <= 'E') return named_key(4, f1 + (p[3] - 'A'), 0);
        return dropped(p[3] == esc ? 3 : 4);
    }
    size_t at = 2;
    // Parameters and intermediates; rxvt ends Shift forms with '$', an intermediate elsewhere.
    while (at < n && p[at] >= 0x20 && p[at] <= 0x3f && p[at] != '$') ++at;
    if (at == n) return incomplete();
    if ((p[at] < 0x40 || p[at] > 0x7e) && p[at] != '$') return dropped(p[at] == esc ? at : at + 1);
    size_t used = at + 1;
    int numbers[2];
    if (!parameters(p + 2, p + at, numbers)) return dropped(used);
    uint8_t final = p[at];
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        int modifiers = modifier_bits(numbers[1]);
        if (final != '~' && numbers[1] >= 0) return dropped(used);
        if (final == '^') modifiers = ctrl_bit;  // rxvt marks modifiers in the final byte
        if (final == '$') modifiers = shift_bit;
        if (final == '@') modifiers = ctrl_bit | shift_bit;
        if (modifiers < 0) return dropped(used);
        for (const tilde_key& entry : tilde_keys)
            if (entry.number == numbers[0]) return named_key(used, entry.key, modifiers);
        return dropped(used);
    }
    if (numbers[0] > 1 || (numbers[0] == 0)) return dropped(used);  // Esc [ 1 ; m letter, or none
    int modifiers = modifier_bits(numbers[1]);
    if (modifiers < 0) return dropped(used);
    return letter('[', final, used, modifiers);
}

// Esc O ... : an optional modifier and a final byte.
found scan_ss3(const uint8_t* p, size_t n) {
    if (n == 2) return incomplete();
    if (p[2] < 0x20 || p[2] > 0x7e) return alt_key('O');  // Alt+O and then another key
    size_t at = 2;
    while (at < n && ((p[at] >= '0' && p[at] <= '9') || p[at] == ';')) ++at;
    if (at == n) return incomplete();
    if (p[at] < 0x40 || p[at] > 0x7e) return dropped(p[at] == esc ? at : at + 1);
    size_t used = at + 1;
    int numbers[2];
    if (!parameters(p + 2, p + at, numbers)) return dropped(used);
    int modifiers = modifier_bits(numbers[1] >= 0 ? numbers[1] : numbers[0]);  // Esc O 5 P or Esc O 1 ; 5 P
    if (modifiers < 0 || (numbers[1] >= 0 && numbers[0] > 1)) return dropped(used);
    if (const char* key = std::strchr(keypad_finals, p[at]); key && modifiers == 0)
        return character(used, uint8_t(keypad_characters[key - keypad_finals]));
    return letter('O', p[at], used, modifiers);
}

found scan_escape(const uint8_t* p, size_t n) {
    if (n == 1) return incomplete();
    if (p[1] == esc) {  // Esc Esc: a lone Esc, or Alt on a key sent as a sequence (rxvt)
        if (n == 2) return incomplete();
        if (p[2] != '[' && p[2] != 'O') return character(1, esc);
        found inner = scan_escape(p + 1, n - 1);
        if (inner.result == outcome::incomplete) return inner;
        if (inner.key < 0) return dropped(inner.used + 1);
        return named_key(inner.used + 1, inner.key, inner.modifiers | alt_bit);
    }
    if (p[1] == '[') return scan_csi(p, n);
    if (p[1] == 'O') return scan_ss3(p, n);
    return alt_key(p[1]);
}

// One UTF-8 character: only those of Latin-1 have a code.
found scan_utf8(const uint8_t* p, size_t n) {
    size_t need = p[0] >= 0xc2 && p[0] <= 0xdf   ? 2
                  : p[0] >= 0xe0 && p[0] <= 0xef ? 3
                  : p[0] >= 0xf0 && p[0] <= 0xf4 ? 4
                                                 : 0;
    if (need == 0) return dropped(1);
    for (size_t i = 1; i < need && i < n; ++i)
        if ((p[i] & 0xc0) != 0x80) return dropped(i);  // the byte that broke it starts anew
    if (n < need) return incomplete();
    if (need == 2) {
        unsigned point = unsigned(p[0] & 0x1f) << 6 | unsigned(p[1] & 0x3f);
        if (point >= 0xa0 && point <= 0xff) return character(2, uint8_t(point));  // Latin-1 less the C1 controls
    }
    return dropped(need);
}

found scan(const key_decoder& decoder, const uint8_t* p, size_t n) {
    uint8_t first = p[0];
    if (first == esc) return scan_escape(p, n);
    if (first >= 0x80) {
        if (decoder.utf8) return scan_utf8(p, n);
        return first >= 0xa0 ? character(1, first) : dropped(1);
    }
    if (first == 0) {  // Ctrl+@, as on the PC: Ctrl with the key @ is on
        constexpr uint16_t ctrl_at = key_named("Digit2").ctrl;
        return extended_code(1, uint8_t(ctrl_at));
    }
    if (first == 0x7f) return character(1, 8);  // the Backspace key
    return character(1, first);
}

void append(const found& key, std::vector<uint8_t>& codes) {
    if (key.result != outcome::key) return;
    if (key.key < 0) {
        codes.insert(codes.end(), key.codes, key.codes + key.count);
        return;
    }
    const int modifiers = key.modifiers;
    const uint16_t code = code_with(*extended_keys[key.key], modifiers & shift_bit, modifiers & ctrl_bit,
                                    modifiers & (alt_bit | meta_bit));
    if (code & extended_bit) codes.push_back(0);
    codes.push_back(uint8_t(code));
}

void take_front(key_decoder& decoder, size_t used) {
    std::memmove(decoder.pending, decoder.pending + used, decoder.length - used);
    decoder.length -= used;
}

void settle(key_decoder& decoder, std::vector<uint8_t>& codes) {
    while (decoder.length > 0) {
        found key = scan(decoder, decoder.pending, decoder.length);
        if (key.result == outcome::incomplete) {
            if (decoder.length == sizeof decoder.pending) {  // longer than any key: skip to its end
                decoder.length = 0;
                decoder.discarding = true;
            }
            return;
        }
        append(key, codes);
        take_front(decoder, key.used);
    }
}

}  // namespace

void decode_keys(key_decoder& decoder, const uint8_t* bytes, size_t count, std::vector<uint8_t>& codes) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        if (decoder.discarding) {
            if (byte >= 0x20 && byte <= 0x3f) continue;
            decoder.discarding = false;
            if (byte >= 0x40 && byte <= 0x7e) continue;  // the final byte of the long sequence
        }
        decoder.pending[decoder.length++] = byte;
        settle(decoder, codes);
    }
}

bool escape_pending(const key_decoder& decoder) {
    return decoder.discarding || (decoder.length > 0 && decoder.pending[0] == esc);
}

void flush_keys(key_decoder& decoder, std::vector<uint8_t>& codes) {
    decoder.discarding = false;
    while (decoder.length > 0) {
        const uint8_t* p = decoder.pending;
        size_t n = decoder.length;
        if (p[0] != esc) break;
        if (n > 1 && p[1] == esc) {  // Esc Esc ...: the first is a lone Esc
            codes.push_back(esc);
            take_front(decoder, 1);
            continue;
        }
        if (n == 1) codes.push_back(esc);
        if (n == 2) append(alt_key(p[1]), codes);  // Esc [ or Esc O alone: Alt+[ or Alt+O
        break;                                     // anything longer is an unfinished sequence: dropped
    }
    decoder.length = 0;
}
