// INI store: line-preserving parse, profile-string reads and in-place edits.
#include "uIniFile.h"

#include "uZORStrings.h"

namespace {

// Keeps an INI text as a list of lines, each with its own text, ending and kind, so an edit
// touches only the lines concerned and saving joins the others back as they were. The constructor
// splits the text and MakeLine classifies each line. There is no index: lookups scan the list and
// take the first match, and a section runs from its header to the next header or the end. SetValue
// and DeleteKey find their lines the same way ReadString does.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t npos = std::string::npos;

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool HasLineBreakOrNul(std::string_view Text)
{
    // The explicit length 3 keeps the NUL in the search set; a view made from the literal alone
    // would end before it.
    return Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value as the profile functions give it: trimmed, then one pair of quotes dropped.
std::string Unquoted(std::string_view Raw)
{
    std::string value = TrimBlanks(Raw);
    // Only a matching pair is dropped, and only one: a lone quote stays because the size must be
    // at least 2.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The text to store for Value: quoted when reading would otherwise drop its own quotes.
std::string Stored(std::string_view Value)
{
    const std::string value = TrimBlanks(Value);
    // A value "a" with its own quotes would be read back as a, so it is stored as ""a"", from
    // which reading drops just the outer pair.
    return Unquoted(value) == value ? value : '"' + value + '"';
}

bool IsStorableName(std::string_view Name)
{
    return !Name.empty() && TrimBlanks(Name) == Name && !HasLineBreakOrNul(Name);
}

bool IsStorableKey(std::string_view Key)
{
    // A key holding '=' would be cut short when read back, and one starting with '[', ';' or '#'
    // would turn its line into a header or a comment. The empty name is ruled out first, so Key[0]
    // exists.
    return IsStorableName(Key) && Key.find('=') == std::string_view::npos && Key[0] != '[' &&
           Key[0] != ';' && Key[0] != '#';
}

} // namespace

TZORIniFile::TZORIniFile(std::string_view Text)
{
    if (Text.substr(0, kBom.size()) == kBom) {
        FBom = kBom;
        Text.remove_prefix(kBom.size());
    }
    size_t crlf = 0, lf = 0;
    while (!Text.empty()) {
        const size_t nl = Text.find('\n');
        // Without a line break this takes the rest of the text; the line then keeps an empty
        // ending, so saving adds none.
        std::string_view text = Text.substr(0, nl);
        std::string ending;
        if (nl != std::string_view::npos) {
            const bool cr = !text.empty() && text.back() == '\r';
            if (cr)
                text.remove_suffix(1);
            ending = cr ? "\r\n" : "\n";
            ++(cr ? crlf : lf);
        }
        FLines.push_back(MakeLine(std::string(text), std::move(ending)));
        Text.remove_prefix(nl == std::string_view::npos ? Text.size() : nl + 1);
    }
    // Inserted lines follow the more common ending; on a tie the default stays.
    if (crlf > lf)
        FNewLine = "\r\n";
}

TZORIniFile::TLine TZORIniFile::MakeLine(std::string Text, std::string Ending)
{
    TLine line{std::move(Text), std::move(Ending), TLineKind::Other, {}};
    const std::string text = TrimBlanks(line.Text);
    if (text.empty() || text[0] == ';' || text[0] == '#')
        return line;
    if (text[0] == '[') {
        // The last ']' closes the name, so "[a]b] x" names the section "a]b" and what follows is
        // ignored.
        const size_t close = text.rfind(']');
        if (close != npos) {
            line.Kind = TLineKind::Section;
            line.Name = TrimBlanks(std::string_view(text).substr(1, close - 1));
        }
        return line;
    }
    const size_t eq = text.find('=');
    if (eq != npos) {
        line.Kind = TLineKind::Key;
        line.Name = TrimBlanks(std::string_view(text).substr(0, eq));
    }
    return line;
}

std::string TZORIniFile::SaveToText() const
{
    std::string out = FBom;
    for (const TLine& line : FLines)
        out += line.Text + line.Ending;
    return out;
}

size_t TZORIniFile::FindSection(std::string_view Section) const
{
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Kind == TLineKind::Section && SameTextAscii(FLines[i].Name, Section))
            return i;
    return npos;
}

size_t TZORIniFile::SectionEnd(size_t Header) const
{
    size_t i = Header + 1;
    while (i < FLines.size() && FLines[i].Kind != TLineKind::Section)
        ++i;
    return i;
}

size_t TZORIniFile::FindKey(size_t Header, std::string_view Key) const
{
    const size_t end = SectionEnd(Header);
    for (size_t i = Header + 1; i < end; ++i)
        if (FLines[i].Kind == TLineKind::Key && SameTextAscii(FLines[i].Name, Key))
            return i;
    return npos;
}

std::string TZORIniFile::ReadString(std::string_view Section, std::string_view Key,
                                    std::string_view Default) const
{
    const size_t header = FindSection(Section);
    const size_t key = header == npos ? npos : FindKey(header, Key);
    if (key == npos)
        return std::string(Default);
    const std::string& text = FLines[key].Text;
    // MakeLine marks a line as a key only when it has '=', so the search finds one here. The first
    // one splits, so the value may contain others.
    return Unquoted(std::string_view(text).substr(text.find('=') + 1));
}

void TZORIniFile::InsertLine(size_t At, std::string Text)
{
    // A last line without an ending gets one before anything follows it.
    if (At > 0 && FLines[At - 1].Ending.empty())
        FLines[At - 1].Ending = FNewLine;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(At),
                  MakeLine(std::move(Text), FNewLine));
}

bool TZORIniFile::SetValue(std::string_view Section, std::string_view Key, std::string_view Value)
{
    if (!IsStorableName(Section) || !IsStorableKey(Key) || !IsStorableValue(Value))
        return false;
    const std::string stored = Stored(Value);
    const std::string entry = std::string(Key) + "=" + stored;
    const size_t header = FindSection(Section);
    if (header == npos) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!FLines.empty() && !TrimBlanks(FLines.back().Text).empty())
            InsertLine(FLines.size(), "");
        InsertLine(FLines.size(), "[" + std::string(Section) + "]");
        InsertLine(FLines.size(), entry);
        return true;
    }
    const size_t key = FindKey(header, Key);
    if (key != npos) {
        // An unchanged value leaves the line as it is: Key = "5" set to 5 keeps its quotes.
        if (ReadString(Section, Key, {}) == TrimBlanks(Value))
            return true;
        std::string& text = FLines[key].Text;
        // Keep the key's spelling and spacing; only what follows "=" and its blanks changes.
        size_t valueStart = text.find('=') + 1;
        while (valueStart < text.size() && static_cast<unsigned char>(text[valueStart]) <= 0x20)
            ++valueStart;
        text = text.substr(0, valueStart) + stored;
        return true;
    }
    size_t at = header + 1;
    // The new key goes right after the section's last key, or below the header when there is none,
    // so blank lines and comments at the section's end stay below it.
    for (size_t i = at; i < SectionEnd(header); ++i)
        if (FLines[i].Kind == TLineKind::Key)
            at = i + 1;
    InsertLine(at, entry);
    return true;
}

void TZORIniFile::DeleteKey(std::string_view Section, std::string_view Key)
{
    const size_t header = FindSection(Section);
    if (header == npos)
        return;
    // Repeats of the key in this section go too. The search starts over after each erase because
    // the later lines have moved up.
    for (size_t key; (key = FindKey(header, Key)) != npos;)
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(key));
}

bool TZORIniFile::IsStorableValue(std::string_view Value) { return !HasLineBreakOrNul(Value); }
