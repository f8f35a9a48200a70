// SPDX-License-Identifier: MIT
// The terminal key decoder: what terminals send, and the getch codes it gives.
#include "platform/terminal/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc_codes.h"
#include "platform/key_table.h"

namespace {

const std::string wait = "";  // between reads: the Esc wait runs out with nothing more
const std::string nul(1, '\0');
const std::string latin1 = "latin1";  // marks a case decoded as one byte per character

struct key_case {
    std::vector<std::string> reads;
    std::vector<int> codes;
    std::string mode = "utf8";
};

std::vector<int> decode(const key_case& c) {
    key_decoder decoder;
    decoder.utf8 = c.mode != latin1;
    std::vector<uint8_t> codes;
    for (const std::string& read : c.reads) {
        if (read.empty())
            flush_keys(decoder, codes);
        else
            decode_keys(decoder, reinterpret_cast<const uint8_t*>(read.data()), read.size(), codes);
    }
    return {codes.begin(), codes.end()};
}

std::string shown(const std::vector<std::string>& reads) {
    std::string text;
    for (const std::string& read : reads) {
        text += text.empty() ? "" : " | ";
        if (read.empty()) text += "(wait)";
        for (unsigned char byte : read) {
            if (byte == 0x1b)
                text += "Esc";
            else if (byte < 0x20 || byte >= 0x7f)
                text += "\\x" + std::to_string(byte);
            else
                text += char(byte);
        }
    }
    return text;
}

TEST(keys, terminalBytesGiveThePcCodes) {
    const key_case cases[] = {
        // characters and control keys
        {{"a"}, {'a'}},
        {{"Q7 ~"}, {'Q', '7', ' ', '~'}},
        {{"\r"}, {13}},
        {{"\t"}, {9}},
        {{"\x7f"}, {8}},  // Backspace as terminals send it
        {{"\b"}, {8}},
        {{"\x01\x11\x1a"}, {1, 17, 26}},
        {{nul}, {0, 3}},  // Ctrl+@, an extended key on the PC, never a lone 0
        // Esc alone, and Esc that waits for the rest of a sequence
        {{"\x1b", wait}, {27}},
        {{"\x1b"}, {}},
        {{"\x1b\x1b", wait}, {27, 27}},
        {{"\x1b", wait, "\x1b", wait}, {27, 27}},
        {{"\x1b\x1b"
          "a"},
         {27, 0, 30}},
        // function keys: xterm, VT220/rxvt, the Linux console
        {{"\x1bOP"}, {0, 59}},
        {{"\x1b[11~"}, {0, 59}},
        {{"\x1b[[A"}, {0, 59}},
        {{"\x1bOQ"}, {0, 60}},
        {{"\x1b[[E"}, {0, 63}},
        {{"\x1b[15~"}, {0, 63}},
        {{"\x1b[17~\x1b[21~"}, {0, 64, 0, 68}},
        {{"\x1b[23~\x1b[24~"}, {0, 133, 0, 134}},
        // cursor keys, normal and application mode
        {{"\x1b[A\x1b[D\x1b[C\x1b[B"}, {0, 72, 0, 75, 0, 77, 0, 80}},
        {{"\x1bOA\x1bOD\x1bOC\x1bOB"}, {0, 72, 0, 75, 0, 77, 0, 80}},
        {{"\x1b[H\x1bOH\x1b[1~\x1b[7~"}, {0, 71, 0, 71, 0, 71, 0, 71}},
        {{"\x1b[F\x1bOF\x1b[4~\x1b[8~"}, {0, 79, 0, 79, 0, 79, 0, 79}},
        {{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"}, {0, 73, 0, 81, 0, 82, 0, 83}},
        {{"\x1b[Z"}, {0, 15}},  // Shift+Tab
        // modified keys, xterm's parameter 1 + (Shift 1, Alt 2, Ctrl 4)
        {{"\x1b[1;2P"}, {0, 84}},
        {{"\x1b[15;2~"}, {0, 88}},
        {{"\x1b[21;2~"}, {0, 93}},
        {{"\x1b[1;5P"}, {0, 94}},
        {{"\x1b[21;5~"}, {0, 103}},
        {{"\x1b[1;3P"}, {0, 104}},
        {{"\x1b[21;3~"}, {0, 113}},
        {{"\x1b[23;2~\x1b[24;5~\x1b[24;3~"}, {0, 135, 0, 138, 0, 140}},
        {{"\x1b[1;6Q"}, {0, 95}},              // Ctrl+Shift: Ctrl, as on the PC
        {{"\x1b[1;7R"}, {0, 106}},             // Ctrl+Alt: Alt
        {{"\x1bO5P\x1bO2Q"}, {0, 94, 0, 85}},  // older xterm
        {{"\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C"}, {0, 141, 0, 145, 0, 115, 0, 116}},
        {{"\x1b[1;3A\x1b[1;3B\x1b[1;3D\x1b[1;3C"}, {0, 152, 0, 160, 0, 155, 0, 157}},
        {{"\x1b[1;2A\x1b[1;2D"}, {0, 72, 0, 75}},  // Shift leaves the arrows as they are
        {{"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"}, {0, 119, 0, 117, 0, 132, 0, 118}},
        {{"\x1b[3;3~\x1b[2;5~"}, {0, 163, 0, 146}},
        // rxvt's own forms
        {{"\x1b[11^\x1b[2$"}, {0, 94, 0, 82}},
        {{"\x1bOa\x1b[a"}, {0, 141, 0, 72}},
        {{"\x1b\x1b[A"}, {0, 152}},  // Alt by a leading Esc
        // Alt with a letter, a digit or a bracket: the scan code of the key
        {{"\x1bq\x1bQ\x1b"
          "a\x1bz\x1bm\x1bp"},
         {0, 16, 0, 16, 0, 30, 0, 44, 0, 50, 0, 25}},
        {{"\x1b"
          "1\x1b"
          "0\x1b]"},
         {0, 120, 0, 129, 0, 27}},
        {{"\x1b[", wait}, {0, 26}},
        {{"\x1bO", wait}, {0, 24}},
        {{"\x1bO\r"}, {0, 24, 13}},
        {{"\x1b-x"}, {'x'}},  // Alt with a key that has no code here
        // the application keypad
        {{"\x1bOM\x1bOp\x1bOy\x1bOk"}, {13, '0', '9', '+'}},
        // split anywhere across reads
        {{"\x1b", "O", "Q"}, {0, 60}},
        {{"\x1b[1", "5;", "2~"}, {0, 88}},
        {{"\x1b[1;5", "A\x1b", "[", "D"}, {0, 141, 0, 75}},
        {{"\xc3", "\xa9"}, {233}},
        // characters: those of Latin-1 are their codes, the others are dropped
        {{"\xc3\xa9\xc3\xbf\xc2\xa0"}, {233, 255, 160}},
        {{"\xe2\x82\xac"
          "a"},
         {'a'}},
        {{"\xf0\x9f\x98\x80"
          "b"},
         {'b'}},
        {{"\xc2\x85"}, {}},  // a C1 control
        {{"\xc4\x80"
          "K\xd0\xab\xc5\x88"},
         {'K'}},  // beyond Latin-1: U+0100 is no 0 that makes K Left, nor U+044B a K, nor U+0148 an H
        {{"\xa9"
          "a\xff"
          "b\xc3"
          "c"},
         {'a', 'b', 'c'}},  // broken UTF-8 costs only itself
        {{"\xe9\x85"}, {233}, latin1},
        // what makes no key is dropped, and what follows still counts
        {{"\x1b[200~"}, {}},
        {{"\x1b[?1;2c"
          "d"},
         {'d'}},
        {{"\x1b[1;2;3A\x1b[99~\x1b[1;99A\x1b[3A"
          "e"},
         {'e'}},
        {{"\x1b[1;\x1b[A"}, {0, 72}},
        {{"\x1b[1;5", wait, "f"}, {'f'}},
        {{"\x1b[" + std::string(40, '1') + "~" + "g"}, {'g'}},
        {{"\x1b[" + std::string(20, '2'), std::string(20, '3'), "~h"}, {'h'}},
    };
    for (const key_case& c : cases) EXPECT_EQ(decode(c), c.codes) << shown(c.reads);
}

// The codes getch gives for one of the key table's.
std::vector<int> getch_codes(uint16_t code) {
    if (code == none) return {};
    if (code & extended_bit) return {0, code & 0xff};
    return {code};
}

// Every key a terminal sends as a sequence, alone and with Shift, Ctrl or
// Alt in xterm's parameter, and Alt with each letter, digit and bracket: the
// codes of the key's row in the key table.
TEST(keys, sequencesGiveTheirRowsCodes) {
    struct sequence {
        std::string before, after;  // the modifier parameter goes between
        const char* key;
    };
    std::vector<sequence> sequences;
    const std::pair<int, const char*> tildes[] = {
        {1, "Home"}, {2, "Insert"}, {3, "Delete"}, {4, "End"},  {5, "PageUp"}, {6, "PageDown"}, {7, "Home"},
        {8, "End"},  {11, "F1"},    {12, "F2"},    {13, "F3"},  {14, "F4"},    {15, "F5"},      {17, "F6"},
        {18, "F7"},  {19, "F8"},    {20, "F9"},    {21, "F10"}, {23, "F11"},   {24, "F12"},
    };
    for (const auto& [number, key] : tildes) sequences.push_back({"\x1b[" + std::to_string(number) + ";", "~", key});
    const std::pair<char, const char*> letters[] = {
        {'A', "ArrowUp"}, {'B', "ArrowDown"}, {'C', "ArrowRight"}, {'D', "ArrowLeft"}, {'H', "Home"},
        {'F', "End"},     {'P', "F1"},        {'Q', "F2"},         {'R', "F3"},        {'S', "F4"},
    };
    for (const auto& [final, key] : letters) sequences.push_back({"\x1b[1;", std::string(1, final), key});
    struct held {
        int parameter;
        uint16_t key_row::*code;
    };
    const held modifiers[] = {{1, &key_row::plain}, {2, &key_row::shift}, {5, &key_row::ctrl}, {3, &key_row::alt}};
    std::vector<key_case> cases;
    for (const sequence& each : sequences)
        for (const held& modifier : modifiers)
            cases.push_back({{each.before + std::to_string(modifier.parameter) + each.after},
                             getch_codes(key_named(each.key).*modifier.code)});
    // Esc [ Z is Shift+Tab, and xterm adds Ctrl or Alt to it.
    const key_row& tab = key_named("Tab");
    cases.push_back({{"\x1b[Z"}, getch_codes(tab.shift)});
    cases.push_back({{"\x1b[1;6Z"}, getch_codes(tab.ctrl)});
    cases.push_back({{"\x1b[1;4Z"}, getch_codes(tab.alt)});
    for (char character : std::string("abcdefghijklmnopqrstuvwxyz0123456789[]")) {
        const std::string key = std::isalpha(character)   ? std::string("Key") + char(std::toupper(character))
                                : std::isdigit(character) ? std::string("Digit") + character
                                : character == '['        ? "BracketLeft"
                                                          : "BracketRight";
        cases.push_back({{"\x1b" + std::string(1, character), wait}, getch_codes(key_named(key).alt)});
    }
    for (const key_case& c : cases) EXPECT_EQ(decode(c), c.codes) << shown(c.reads);
}

// What terminals send for one of the PC's keys: each way xterm, VT220 and
// rxvt send it, with xterm's parameter 1 + (Shift 1, Alt 2, Ctrl 4) for what
// is held. None for what a terminal sends as another key (the keypad's keys
// as the arrows or the digits, Ctrl+Backspace as Backspace) or not at all.
std::vector<std::vector<std::string>> typed(const pc_code& key) {
    const std::map<std::string, std::string> tildes = {
        {"Home", "1"}, {"Insert", "2"}, {"Delete", "3"}, {"End", "4"},  {"PageUp", "5"}, {"PageDown", "6"},
        {"F1", "11"},  {"F2", "12"},    {"F3", "13"},    {"F4", "14"},  {"F5", "15"},    {"F6", "17"},
        {"F7", "18"},  {"F8", "19"},    {"F9", "20"},    {"F10", "21"}, {"F11", "23"},   {"F12", "24"},
    };
    const std::map<std::string, char> finals = {
        {"ArrowUp", 'A'}, {"ArrowDown", 'B'}, {"ArrowRight", 'C'}, {"ArrowLeft", 'D'}, {"Home", 'H'},
        {"End", 'F'},     {"F1", 'P'},        {"F2", 'Q'},         {"F3", 'R'},        {"F4", 'S'},
    };
    const std::map<std::string, std::string> parameters = {{"-", "1"}, {"shift", "2"}, {"alt", "3"}, {"ctrl", "5"}};
    std::vector<std::vector<std::string>> ways;
    if (tildes.count(key.code)) ways.push_back({"\x1b[" + tildes.at(key.code) + ";" + parameters.at(key.held) + "~"});
    if (finals.count(key.code)) ways.push_back({"\x1b[1;" + parameters.at(key.held) + finals.at(key.code)});
    const std::map<std::string, std::string> tab = {
        {"-", "\t"}, {"shift", "\x1b[Z"}, {"ctrl", "\x1b[1;6Z"}, {"alt", "\x1b[1;4Z"}};
    if (key.code == "Tab") ways.push_back({tab.at(key.held)});
    if (key.code == "Escape" && key.held != "alt") ways.push_back({"\x1b", wait});
    if (key.code == "Enter" && key.held == "-") ways.push_back({"\r"});
    if (key.code == "Backspace" && key.held == "-") ways.push_back({"\x7f"});
    // Ctrl with a digit or punctuation, as the control character it makes
    const std::map<std::string, std::string> controls = {{"Digit2", nul},          {"Digit6", "\x1e"},
                                                         {"Minus", "\x1f"},        {"BracketLeft", "\x1b"},
                                                         {"BracketRight", "\x1d"}, {"Backslash", "\x1c"}};
    if (key.held == "ctrl" && controls.count(key.code)) ways.push_back({controls.at(key.code), wait});
    // Alt by a leading Esc, with the letters, the digits and the brackets
    const std::string letter = key.code.rfind("Key", 0) == 0     ? std::string(1, char(std::tolower(key.code[3])))
                               : key.code.rfind("Digit", 0) == 0 ? key.code.substr(5)
                               : key.code == "BracketLeft"       ? "["
                               : key.code == "BracketRight"      ? "]"
                                                                 : "";
    if (key.held == "alt" && !letter.empty()) ways.push_back({"\x1b" + letter, wait});
    return ways;
}

// The PC's codes for every key a terminal can send, whichever way it sends
// it; and the command keys are among those.
TEST(keys, keysGiveThePcCodes) {
    const std::set<std::string> commands = {"F1",        "F2",         "F3",        "F4",     "F5",
                                            "ArrowLeft", "ArrowRight", "ArrowDown", "Escape", "ArrowUp"};
    std::set<std::string> commands_typed;
    for (const pc_code& key : pc_codes()) {
        const std::vector<std::vector<std::string>> ways = typed(key);
        if (key.held == "-" && commands.count(key.code) && !ways.empty()) commands_typed.insert(key.code);
        for (const std::vector<std::string>& reads : ways)
            EXPECT_EQ(decode({reads, key.codes}), key.codes) << key.held << " " << key.code << ": " << shown(reads);
    }
    EXPECT_EQ(commands_typed, commands);
}

TEST(keys, onlyAnOpenEscSequenceWaits) {
    struct {
        std::string bytes;
        bool waits;
    } cases[] = {{"\x1b", true}, {"\x1b[1;", true}, {"\x1b[A", false}, {"\xc3", false}, {"a", false}};
    for (const auto& c : cases) {
        key_decoder decoder;
        std::vector<uint8_t> codes;
        decode_keys(decoder, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), codes);
        EXPECT_EQ(escape_pending(decoder), c.waits) << shown({c.bytes});
    }
}

}  // namespace
