// TZORIniFile: the program's INI store. Reads the way the Windows profile-string functions do
// (section and key names compared ignoring ASCII case, the first match wins, values trimmed
// and one pair of surrounding quotes dropped) and edits the text in place, so every line it
// does not touch - unknown sections and keys, comments, blank lines, line endings, a UTF-8
// byte order mark - is written back byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TZORIniFile {
public:
    // Text as read from a file; empty for a new file.
    explicit TZORIniFile(std::string_view Text = {});

    // The whole file: untouched lines as they were read, new lines with the file's dominant
    // line ending (LF for a file that had none).
    std::string SaveToText() const;

    // The value of the first line for Key in the first section named Section, trimmed and
    // with one pair of surrounding " or ' removed; Default when there is none.
    std::string ReadString(std::string_view Section, std::string_view Key,
                           std::string_view Default) const;

    // Stores Value trimmed, so that ReadString gives it back: in place when the key exists
    // (a line already holding that value is left as it is), else after the last key line of
    // the section, else in a new section at the end. False, changing nothing, when Value
    // holds CR, LF or NUL, or a name could not be read back (empty, padded with blanks, a
    // section name with a line break, a key name with "=" or beginning like a section or a
    // comment).
    bool SetValue(std::string_view Section, std::string_view Key, std::string_view Value);

    // Removes every line for Key in the first section named Section.
    void DeleteKey(std::string_view Section, std::string_view Key);

    // A value fits on one line: no CR, LF or NUL.
    static bool IsStorableValue(std::string_view Value);

private:
    enum class TLineKind { Other, Section, Key };
    struct TLine {
        std::string Text;   // without its line ending
        std::string Ending; // "\n", "\r\n", or empty for a last line without one
        TLineKind Kind = TLineKind::Other;
        std::string Name; // section or key name, trimmed
    };

    static TLine MakeLine(std::string Text, std::string Ending);
    size_t FindSection(std::string_view Section) const;
    size_t SectionEnd(size_t Header) const;
    size_t FindKey(size_t Header, std::string_view Key) const;
    void InsertLine(size_t At, std::string Text);

    std::string FBom;
    std::vector<TLine> FLines;
    std::string FNewLine = "\n";
};
