// libFuzzer target: the INI store. The input is split at the first NUL into a file and a
// script of edits. Unedited text must come back byte for byte, each edit must read back as
// made (also after a fresh parse), and no line but those of the edited key may change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uFuzzRequire.h"
#include "uIniFile.h"
#include "uZORStrings.h"

namespace {

// Takes a piece of the script up to the next '|' (or the end).
std::string_view Next(std::string_view& Script)
{
    const size_t bar = Script.find('|');
    const std::string_view piece = Script.substr(0, bar);
    Script.remove_prefix(bar == std::string_view::npos ? Script.size() : bar + 1);
    return piece;
}

std::vector<std::string> LinesOf(std::string_view Text)
{
    std::vector<std::string> lines;
    while (!Text.empty()) {
        const size_t nl = Text.find('\n');
        const size_t len = nl == std::string_view::npos ? Text.size() : nl + 1;
        lines.emplace_back(Text.substr(0, len));
        Text.remove_prefix(len);
    }
    return lines;
}

std::string_view WithoutEnding(std::string_view Line)
{
    if (!Line.empty() && Line.back() == '\n')
        Line.remove_suffix(Line.size() >= 2 && Line[Line.size() - 2] == '\r' ? 2 : 1);
    return Line;
}

// A last line without an ending, given one: its bytes stay, "\n" or "\r\n" follows.
bool GainedEnding(std::string_view Before, std::string_view After)
{
    if (Before.back() == '\n' || After.substr(0, Before.size()) != Before)
        return false;
    const std::string_view added = After.substr(Before.size());
    return added == "\n" || added == "\r\n";
}

bool IsKeyLineFor(std::string_view Line, std::string_view Key)
{
    const std::string text = TrimBlanks(WithoutEnding(Line));
    const size_t eq = text.find('=');
    return !text.empty() && text[0] != ';' && text[0] != '#' && text[0] != '[' &&
           eq != std::string::npos && SameTextAscii(TrimBlanks(std::string_view(text).substr(0, eq)), Key);
}

// After is Before with only what an edit of Key may change: for a delete, key lines of Key
// removed; for a set, at most one key line of Key rewritten, up to three lines inserted (a
// blank line, a section header, the key line), and a last line given an ending.
bool OnlyKeyLinesChanged(std::string_view Before, std::string_view After, const std::string& Section,
                         std::string_view Key, bool Deleted)
{
    const std::string_view bom = "\xEF\xBB\xBF";
    if ((Before.substr(0, 3) == bom) != (After.substr(0, 3) == bom))
        return false;
    if (Before.substr(0, 3) == bom) {
        Before.remove_prefix(3);
        After.remove_prefix(3);
    }
    const std::vector<std::string> before = LinesOf(Before), after = LinesOf(After);
    size_t i = 0, j = 0;
    int rewritten = 0, inserted = 0;
    while (i < before.size() || j < after.size()) {
        const bool bothLeft = i < before.size() && j < after.size();
        if (bothLeft && (before[i] == after[j] || GainedEnding(before[i], after[j]))) {
            ++i, ++j;
        } else if (Deleted && i < before.size() && IsKeyLineFor(before[i], Key)) {
            ++i;
        } else if (!Deleted && bothLeft && IsKeyLineFor(before[i], Key) && IsKeyLineFor(after[j], Key) &&
                   rewritten++ == 0) {
            ++i, ++j;
        } else if (!Deleted && j < after.size() && inserted++ < 3 &&
                   (WithoutEnding(after[j]).empty() || IsKeyLineFor(after[j], Key) ||
                    WithoutEnding(after[j]) == "[" + Section + "]")) {
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const size_t nul = input.find('\0');
    const std::string text(input.substr(0, nul));
    std::string_view script = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    TZORIniFile ini(text);
    Require(ini.SaveToText() == text);

    // Script: repeated "op|section|key|value|" with op 's' (set) or 'd' (delete).
    for (int step = 0; step < 8 && !script.empty(); ++step) {
        const std::string_view op = Next(script);
        const std::string section(Next(script));
        const std::string key(Next(script));
        const std::string value(Next(script));
        const std::string before = ini.SaveToText();
        if (op == "d") {
            ini.DeleteKey(section, key);
            Require(ini.ReadString(section, key, "\x01") == "\x01");
        } else {
            if (!ini.SetValue(section, key, value)) {
                Require(ini.SaveToText() == before);
                continue;
            }
            Require(TZORIniFile::IsStorableValue(value));
            Require(ini.ReadString(section, key, "\x01") == TrimBlanks(value));
        }
        const std::string after = ini.SaveToText();
        Require(OnlyKeyLinesChanged(before, after, section, key, op == "d"));
        // What was written reads back the same way.
        TZORIniFile reread(after);
        Require(reread.SaveToText() == after);
        Require(reread.ReadString(section, key, "\x01") == ini.ReadString(section, key, "\x01"));
    }
    return 0;
}
