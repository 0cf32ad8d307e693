// Input bytes are at once the file content and, read from their end, a script of
// changes. Checks that written values read back by the reading rules, each value built
// together with what a reader must get for it, and that a written file parses back to itself. A value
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

// A value to write and what a reader must get for it, built together, so that the reading
// rules (line breaks become spaces, blanks at the ends go, then one pair of matching quotes)
// are stated by how the value is put together rather than run again here.
struct ValueCase {
    QByteArray value;
    QByteArray readBack;
    bool keepsItsEnds = true; // written without blanks at its ends: the file reads back as written
};

QByteArray asOneLine(QByteArray text)
{
    return text.replace('\r', ' ').replace('\n', ' ');
}

QByteArray someBlanks(FuzzedDataProvider &input, std::size_t least)
{
    QByteArray blanks;
    const auto count = input.ConsumeIntegralInRange<std::size_t>(least, 3);
    for (std::size_t i = 0; i < count; ++i)
        blanks.append(static_cast<char>(input.ConsumeIntegralInRange(0, 32)));
    return blanks;
}

// A byte a bare value may begin with: neither blank nor a quote.
char bareFirstByte(FuzzedDataProvider &input)
{
    const char byte = static_cast<char>(input.ConsumeIntegralInRange(33, 255));
    return byte == '"' || byte == '\'' ? 'q' : byte;
}

char nonBlankByte(FuzzedDataProvider &input)
{
    return static_cast<char>(input.ConsumeIntegralInRange(33, 255));
}

ValueCase someValue(FuzzedDataProvider &input)
{
    enum Kind { Removal, Bare, Quoted, BlanksOnly, kMaxValue = BlanksOnly };
    const Kind kind = input.ConsumeEnum<Kind>();
    if (kind == Removal)
        return {};
    if (kind == BlanksOnly)
        return {someBlanks(input, 1), QByteArray(""), false};

    const QByteArray before = someBlanks(input, 0);
    const QByteArray middle = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    const QByteArray after = someBlanks(input, 0);
    const bool keepsItsEnds = before.isEmpty() && after.isEmpty();
    if (kind == Quoted) {
        const char quote = input.ConsumeBool() ? '"' : '\'';
        return {before + quote + middle + quote + after, asOneLine(middle), keepsItsEnds};
    }
    const char first = bareFirstByte(input);
    if (input.ConsumeBool())
        return {before + first + after, QByteArray(1, first), keepsItsEnds};
    const char last = nonBlankByte(input);
    return {before + first + middle + last + after, asOneLine(first + middle + last), keepsItsEnds};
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
    QByteArray name = someName(input).removeIf([](char byte) {
        return byte == '\r' || byte == '\n' || byte == '=';
    });
    if (!name.isEmpty() && isBlank(name.back()))
        name.append('k');
    if (!name.isEmpty() && (isBlank(name.front()) || name.startsWith(';') || name.startsWith('[')))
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
        const ValueCase value = someValue(input);
        document.setValue(section, key, value.value);
        touched.emplace_back(section, key);

        // Names match ignoring the case of A-Z alone, as QByteArray::toUpper folds them.
        const auto id = std::pair(section.toUpper(), key.toUpper());
        if (value.value.isEmpty()) {
            written.erase(id); // a later duplicate of the removed key may show now
            continue;
        }
        written[id] = {section, key, value.readBack};
        valuesKeepTheirEnds = valuesKeepTheirEnds && value.keepsItsEnds;
        if (document.value(section, key) != value.readBack)
            fail("value right after setValue", document.value(section, key), value.readBack);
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
