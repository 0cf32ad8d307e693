#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <vector>

namespace koltar {

// The lines of an INI file, kept so that a save writes back everything that was read,
// comments and unknown keys included, in their places. Values are bytes, never re-encoded;
// a UTF-8 byte-order mark at the start (as some Windows editors write) is no part of the
// first line.
class IniDocument
{
public:
    static IniDocument parse(const QByteArray &content);

    // Lookup ignoring the case of A-Z in section and key, first match wins; surrounding
    // matching quotes (" or ') dropped from a value of >= 2 chars; nullopt when missing.
    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const;

    // Non-empty: replace the first matching key or append it to the section (append the
    // section at the end when missing). Empty: remove the first matching key; the section
    // stays; a missing section is left missing. CR and LF in the value become spaces.
    // Section and key are plain names: no line breaks; a key has no "=", no blanks at its
    // ends and does not begin with ";" or "[".
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);

    // The whole file: CR LF after every line, one empty line after each section but the last;
    // the lines before the first section header are no section and get none. A UTF-8
    // byte-order mark that began the file read begins it again.
    QByteArray serialize() const;

private:
    struct Section {
        std::optional<QByteArray> name; // none for the lines before the first header
        QList<QByteArray> lines;        // comments and key lines, stripped
    };

    Section *findSection(const QByteArray &name);
    const Section *findSection(const QByteArray &name) const;

    std::vector<Section> m_sections;
    bool m_byteOrderMark = false;
};

// Boolean as read: letters A-Z folded to capitals; a whole decimal number -> nonzero is true;
// "TRUE" / "FALSE"; anything else, empty included, throws SettingsError.
bool parseBoolean(const QByteArray &text);
QByteArray booleanText(bool value); // "True" / "False"

} // namespace koltar
