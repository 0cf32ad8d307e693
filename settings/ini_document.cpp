#include "settings/ini_document.h"

#include "settings/settings_error.h"

namespace koltar {

namespace {

constexpr QByteArrayView utf8ByteOrderMark("\xEF\xBB\xBF");

// Bytes 0 to 32: blanks and control characters, stripped around lines, keys and values.
bool isBlank(char byte)
{
    return static_cast<unsigned char>(byte) <= 32;
}

QByteArrayView stripped(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

char upperAscii(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// Names match ignoring the case of A-Z only; other bytes (UTF-8 included) must be equal.
bool namesMatch(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    }
    return true;
}

bool isSectionHeader(QByteArrayView line)
{
    return line.size() >= 2 && line.startsWith('[') && line.endsWith(']');
}

struct KeyLine {
    QByteArrayView key;
    QByteArrayView value;
};

// Key and value of a key line as a reader sees them; nullopt for comments and for
// lines without "=", which have no name and are never found.
std::optional<KeyLine> asKeyLine(QByteArrayView line)
{
    if (line.startsWith(';'))
        return std::nullopt;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    return KeyLine {stripped(line.first(equals)), stripped(line.sliced(equals + 1))};
}

QByteArray withoutQuotes(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.toByteArray();
}

QByteArray keyLineText(QByteArrayView key, QByteArrayView value)
{
    QByteArray line;
    line.reserve(key.size() + 1 + value.size());
    return line.append(key).append('=').append(value);
}

// A value is one line; a line break in it would turn its rest into lines of their own.
QByteArray singleLine(QByteArray value)
{
    return value.replace('\r', ' ').replace('\n', ' ');
}

qsizetype indexOfKey(const QList<QByteArray> &lines, const QByteArray &key)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto keyLine = asKeyLine(lines[i]);
        if (keyLine && namesMatch(keyLine->key, key))
            return i;
    }
    return -1;
}

// Whether a whole text (already in capitals) is a decimal number, and if so whether it is
// nonzero: an optional sign, digits with an optional decimal point, an optional exponent.
std::optional<bool> decimalIsNonzero(const QByteArray &text)
{
    qsizetype i = 0;
    const auto isDigitAt = [&text](qsizetype at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    const auto skipSign = [&] {
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
    };

    skipSign();
    qsizetype mantissaDigits = 0;
    bool nonzero = false;
    const auto readMantissaDigits = [&] {
        for (; isDigitAt(i); ++i, ++mantissaDigits)
            nonzero = nonzero || text[i] != '0';
    };
    readMantissaDigits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        readMantissaDigits();
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && text[i] == 'E') {
        ++i;
        skipSign();
        if (!isDigitAt(i))
            return std::nullopt;
        while (isDigitAt(i))
            ++i;
    }
    if (i != text.size())
        return std::nullopt;
    return nonzero;
}

} // namespace

IniDocument IniDocument::parse(const QByteArray &content)
{
    IniDocument document;
    auto &sections = document.m_sections;
    qsizetype lineStart = 0;
    bool firstLine = true;
    while (lineStart <= content.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < content.size() && content[lineEnd] != '\r' && content[lineEnd] != '\n')
            ++lineEnd;
        // CR LF splits into a line and an empty one, and empty lines are skipped anyway.
        QByteArrayView line = stripped(QByteArrayView(content).sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        // The mark is taken wherever the first line begins with it, so that a file written
        // back reads as it was written.
        if (firstLine && line.startsWith(utf8ByteOrderMark)) {
            document.m_byteOrderMark = true;
            line = stripped(line.sliced(utf8ByteOrderMark.size()));
        }
        if (line.isEmpty())
            continue;
        firstLine = false;
        if (isSectionHeader(line)) {
            sections.push_back({line.sliced(1, line.size() - 2).toByteArray(), {}});
            continue;
        }
        if (sections.empty())
            sections.push_back({std::nullopt, {}});
        const auto keyLine = asKeyLine(line);
        sections.back().lines.append(keyLine ? keyLineText(keyLine->key, keyLine->value) : line.toByteArray());
    }
    return document;
}

std::optional<QByteArray> IniDocument::value(const QByteArray &section, const QByteArray &key) const
{
    const Section *found = findSection(section);
    if (!found)
        return std::nullopt;
    const qsizetype index = indexOfKey(found->lines, key);
    if (index < 0)
        return std::nullopt;
    return withoutQuotes(asKeyLine(found->lines[index])->value);
}

void IniDocument::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    Section *found = findSection(section);
    if (value.isEmpty()) {
        if (found) {
            const qsizetype index = indexOfKey(found->lines, key);
            if (index >= 0)
                found->lines.removeAt(index);
        }
        return;
    }

    if (!found) {
        m_sections.push_back({section, {keyLineText(key, singleLine(value))}});
        return;
    }
    // A key found in other letter case keeps the name it has in the file.
    const qsizetype index = indexOfKey(found->lines, key);
    if (index >= 0)
        found->lines[index] = keyLineText(asKeyLine(found->lines[index])->key, singleLine(value));
    else
        found->lines.append(keyLineText(key, singleLine(value)));
}

QByteArray IniDocument::serialize() const
{
    QByteArray content;
    if (m_byteOrderMark)
        content += utf8ByteOrderMark;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section &section = m_sections[i];
        if (section.name)
            content += '[' + *section.name + "]\r\n";
        for (const QByteArray &line : section.lines)
            content += line + "\r\n";
        if (section.name && i + 1 < m_sections.size())
            content += "\r\n";
    }
    return content;
}

IniDocument::Section *IniDocument::findSection(const QByteArray &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniDocument::Section *IniDocument::findSection(const QByteArray &name) const
{
    for (const Section &section : m_sections) {
        if (section.name && namesMatch(*section.name, name))
            return &section;
    }
    return nullptr;
}

bool parseBoolean(const QByteArray &text)
{
    QByteArray capitals = text;
    for (char &byte : capitals)
        byte = upperAscii(byte);
    if (const auto nonzero = decimalIsNonzero(capitals))
        return *nonzero;
    if (capitals == "TRUE")
        return true;
    if (capitals == "FALSE")
        return false;
    throw SettingsError("\"" + text.toStdString() + "\" is not a valid boolean.");
}

QByteArray booleanText(bool value)
{
    return value ? "True" : "False";
}

} // namespace koltar
