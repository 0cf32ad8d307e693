// Input bytes are at once the file content and, read from their end, a script of
// changes. Checks that written values read back by the reading rules, modelled here
// independently of the INI code, and that a written file parses back to itself. A value
// written with blanks at its ends keeps them in the file and loses them on the next read,
// so only a file written from read values, or from values without such blanks, is a
// fixed point at once.

#include "settings/ini_document.h"
#include "settings/settings_error.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace koltar;

namespace {

QByteArray shown(const std::optional<QByteArray> &value)
{
    return value ? '"' + value->toPercentEncoding(" ") + '"' : QByteArray("(missing)");
}

[[noreturn]] void fail(const char *what, const std::optional<QByteArray> &got,
                       const std::optional<QByteArray> &expected)
{
    std::fprintf(stderr, "%s\n  got:      %s\n  expected: %s\n", what, shown(got).constData(),
                 shown(expected).constData());
    std::abort();
}

bool isBlank(char byte)
{
    return static_cast<unsigned char>(byte) <= 32;
}

QByteArray stripped(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// What a reader gets for a value given to setValue: line breaks were written as spaces,
// the ends are stripped, then one pair of matching surrounding quotes is dropped.
QByteArray readBackOf(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    value = stripped(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

QByteArray folded(QByteArray name)
{
    for (char &byte : name) {
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<char>(byte - 'a' + 'A');
    }
    return name;
}

const char *const commonNames[] = {"PS", "ps", "pS", "Serial", "SERIAL", "RT", "TA", "Text", "text",
                                   "TEXT", "Page1", "Port", "Enable", "", "\xc3\x84", "\xc3\xa4"};

QByteArray someName(FuzzedDataProvider &input)
{
    if (input.ConsumeBool())
        return commonNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(commonNames) - 1)];
    return QByteArray::fromStdString(input.ConsumeRandomLengthString(16));
}

// The program's section names are fixed words; here any bytes but line breaks.
QByteArray sectionName(FuzzedDataProvider &input)
{
    return someName(input).removeIf([](char byte) { return byte == '\r' || byte == '\n'; });
}

// A key name as a reader can find it again: one line, no "=", no blanks at its ends,
// and not starting like a comment or a section header.
QByteArray keyName(FuzzedDataProvider &input)
{
    QByteArray name = stripped(someName(input).removeIf([](char byte) {
        return byte == '\r' || byte == '\n' || byte == '=';
    }));
    if (name.startsWith(';') || name.startsWith('['))
        name.prepend('k');
    return name;
}

struct Written {
    QByteArray section;
    QByteArray key;
    QByteArray readBack;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    IniDocument document = IniDocument::parse(content);
    const QByteArray asRead = document.serialize();
    if (IniDocument::parse(asRead).serialize() != asRead)
        fail("serialize(parse(serialize(parse(input)))) differs", IniDocument::parse(asRead).serialize(), asRead);

    FuzzedDataProvider input(data, size);
    bool valuesKeepTheirEnds = true;

    std::map<std::pair<QByteArray, QByteArray>, Written> written;
    std::vector<std::pair<QByteArray, QByteArray>> touched;
    const int changes = input.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < changes; ++i) {
        const QByteArray section = sectionName(input);
        const QByteArray key = keyName(input);
        const QByteArray value =
            input.ConsumeBool() ? QByteArray() : QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
        document.setValue(section, key, value);
        touched.emplace_back(section, key);

        const auto id = std::pair(folded(section), folded(key));
        if (value.isEmpty()) {
            written.erase(id); // a later duplicate of the removed key may show now
            continue;
        }
        written[id] = {section, key, readBackOf(value)};
        const QByteArray line = QByteArray(value).replace('\r', ' ').replace('\n', ' ');
        valuesKeepTheirEnds = valuesKeepTheirEnds && stripped(line) == line;
        if (document.value(section, key) != readBackOf(value))
            fail("value right after setValue", document.value(section, key), readBackOf(value));
    }

    const QByteArray serialized = document.serialize();
    const IniDocument reread = IniDocument::parse(serialized);
    const QByteArray reserialized = reread.serialize();
    if (valuesKeepTheirEnds && reserialized != serialized)
        fail("serialize(parse(serialize(doc))) differs", reserialized, serialized);
    if (IniDocument::parse(reserialized).serialize() != reserialized)
        fail("a reread file is no fixed point", IniDocument::parse(reserialized).serialize(), reserialized);
    for (const auto &[id, entry] : written) {
        if (reread.value(entry.section, entry.key) != entry.readBack)
            fail("written value after serialize and parse", reread.value(entry.section, entry.key), entry.readBack);
    }
    for (const auto &[section, key] : touched) {
        const std::optional<QByteArray> value = reread.value(section, key);
        if (value != document.value(section, key))
            fail("value differs between document and its reread file", value, document.value(section, key));
        if (value) {
            try {
                parseBoolean(*value);
            } catch (const SettingsError &) {
                // Most texts are no booleans; only crashes and sanitizer reports matter here.
            }
        }
    }
    return 0;
}
