#include "settings/ini_document.h"
#include "settings/settings_error.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace koltar;

namespace {

// Byte strings with embedded NUL bytes keep their full length.
template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

std::optional<QByteArray> valueIn(const QByteArray &content, const QByteArray &section, const QByteArray &key)
{
    return IniDocument::parse(content).value(section, key);
}

QByteArray afterWrite(const QByteArray &content, const QByteArray &section, const QByteArray &key,
                      const QByteArray &value)
{
    IniDocument document = IniDocument::parse(content);
    document.setValue(section, key, value);
    return document.serialize();
}

struct ContentCase {
    const char *name;
    QByteArray content;
};

void PrintTo(const ContentCase &c, std::ostream *os) { *os << c.name; }

class LineEnds : public ::testing::TestWithParam<ContentCase> {};

TEST_P(LineEnds, SplitIntoTheSameLines)
{
    const IniDocument document = IniDocument::parse(GetParam().content);
    EXPECT_EQ(document.value("S", "A"), QByteArray("1"));
    EXPECT_EQ(document.value("S", "B"), QByteArray("2"));
    EXPECT_EQ(document.value("T", "C"), QByteArray("3"));
    EXPECT_EQ(document.serialize(), "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=3\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Ini, LineEnds,
    ::testing::Values(ContentCase {"CR LF", "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=3\r\n"},
                      ContentCase {"LF", "[S]\nA=1\nB=2\n[T]\nC=3\n"},
                      ContentCase {"CR", "[S]\rA=1\rB=2\r[T]\rC=3\r"},
                      ContentCase {"mixed", "[S]\rA=1\nB=2\r\n\n\r\r[T]\n\rC=3"},
                      ContentCase {"no final line end", "[S]\nA=1\nB=2\n[T]\nC=3"},
                      ContentCase {"blank lines only between", "\n\n[S]\n\n\nA=1\n \t \nB=2\n\n\n\n[T]\nC=3\n\n\n"}),
    caseName);

struct ReadCase {
    const char *name;
    QByteArray line; // the key line under "[S]", read as key "A"
    std::optional<QByteArray> expected;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class KeyLineReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KeyLineReading, GivesTheValue)
{
    EXPECT_EQ(valueIn("[S]\r\n" + GetParam().line + "\r\n", "S", "A"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stripping, KeyLineReading,
    ::testing::Values(
        ReadCase {"blanks around key and value", " \t A \t = \t x y \t ", "x y"},
        ReadCase {"control bytes 0 to 32", bytes("\x01\x1f" "A\x00\x0b=\x00\x1f\x20x\x7f\x1f\x00"), "x\x7f"},
        ReadCase {"byte 127 and Latin-1 space are kept", "A=\x7f" "a\xa0", "\x7f" "a\xa0"},
        ReadCase {"printable bytes at the ends are kept", "A=!x!", "!x!"},
        ReadCase {"only the first = splits", "A = b=c = d", "b=c = d"},
        ReadCase {"empty value", "A=", ""},
        ReadCase {"blank value", "A= \t ", ""},
        ReadCase {"interior NUL and controls are kept", bytes("A=a\x00" "b\x01" "c"), bytes("a\x00" "b\x01" "c")},
        ReadCase {"invalid UTF-8", "A=\xff\xfe\xc3(", "\xff\xfe\xc3("},
        ReadCase {"key with a blank inside is another key", "A B=1", std::nullopt},
        ReadCase {"no equals sign: never found", "A", std::nullopt},
        ReadCase {"comment", ";A=1", std::nullopt},
        ReadCase {"comment after blanks", " \t;A=1", std::nullopt}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Quotes, KeyLineReading,
    ::testing::Values(ReadCase {"double quotes", "A=\"x y\"", "x y"},
                      ReadCase {"single quotes", "A='x y'", "x y"},
                      ReadCase {"blanks inside quotes stay", "A= \" x \" ", " x "},
                      ReadCase {"empty double quotes", "A=\"\"", ""},
                      ReadCase {"empty single quotes", "A=''", ""},
                      ReadCase {"lone double quote", "A=\"", "\""},
                      ReadCase {"lone single quote", "A='", "'"},
                      ReadCase {"three quotes lose the outer two", "A=\"\"\"", "\""},
                      ReadCase {"mismatched quotes", "A=\"x'", "\"x'"},
                      ReadCase {"mismatched the other way", "A='x\"", "'x\""},
                      ReadCase {"opening quote only", "A=\"x", "\"x"},
                      ReadCase {"closing quote only", "A=x\"", "x\""},
                      ReadCase {"quote inside", "A=\"a\"b\"", "a\"b"},
                      ReadCase {"only one pair is dropped", "A=\"\"x\"\"", "\"x\""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

struct LookupCase {
    QByteArray section;
    QByteArray key;
    std::optional<QByteArray> expected;
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.section.toStdString() << "/" << c.key.toStdString();
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsFirstMatchIgnoringCaseOfAsciiLetters)
{
    const QByteArray content = "Top=before any section\r\n"
                               "[ps]\r\ntext=first\r\nTEXT=second\r\nNameless\r\n=no name\r\n"
                               "[PS]\r\nText=third\r\nOther=only in the second PS\r\n"
                               "[\xc3\x84" "b]\r\nk=upper umlaut\r\n"
                               "[ Spaced ]\r\nk=spaced\r\n"
                               "[]\r\nk=empty name\r\n";
    EXPECT_EQ(valueIn(content, GetParam().section, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, Lookup,
    ::testing::Values(LookupCase {"PS", "Text", "first"},
                      LookupCase {"ps", "text", "first"},
                      LookupCase {"pS", "tExT", "first"},
                      LookupCase {"PS", "Other", std::nullopt},
                      LookupCase {"PS", "Nameless", std::nullopt},
                      LookupCase {"PS", "Missing", std::nullopt},
                      LookupCase {"Missing", "Text", std::nullopt},
                      LookupCase {"", "Top", std::nullopt},
                      LookupCase {"\xc3\x84" "B", "K", "upper umlaut"},
                      LookupCase {"\xc3\xa4" "b", "k", std::nullopt},
                      LookupCase {"Spaced", "k", std::nullopt},
                      LookupCase {" spaced ", "K", "spaced"},
                      LookupCase {"", "k", "empty name"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(IniDocument, KeepsUnknownLinesInPlaceAcrossChanges)
{
    IniDocument document = IniDocument::parse("A=before any section\n"
                                              "; file comment\n"
                                              "Nameless line\n"
                                              "[Serial]\n"
                                              "  Port =  COM3  \n"
                                              "[Custom]\n"
                                              "; keep me\n"
                                              "  x  =  1  \n"
                                              "[PS]\n"
                                              "Text=\"Hello\"\n"
                                              "Page1=A\n"
                                              "; between keys\n"
                                              "Page2=B\n"
                                              "[Tail]\n"
                                              "; last\n");
    document.setValue("serial", "PORT", "COM4");
    document.setValue("PS", "Page1", "");
    document.setValue("PS", "Page3", " RADIO ");
    document.setValue("RT", "Text", "");
    document.setValue("TA", "Enable", "True");
    document.setValue("TA", "Enable", "False");

    EXPECT_EQ(document.serialize(), "A=before any section\r\n"
                                    "; file comment\r\n"
                                    "Nameless line\r\n"
                                    "[Serial]\r\n"
                                    "Port=COM4\r\n"
                                    "\r\n"
                                    "[Custom]\r\n"
                                    "; keep me\r\n"
                                    "x=1\r\n"
                                    "\r\n"
                                    "[PS]\r\n"
                                    "Text=\"Hello\"\r\n"
                                    "; between keys\r\n"
                                    "Page2=B\r\n"
                                    "Page3= RADIO \r\n"
                                    "\r\n"
                                    "[Tail]\r\n"
                                    "; last\r\n"
                                    "\r\n"
                                    "[TA]\r\n"
                                    "Enable=False\r\n");
}

TEST(IniDocument, WritesTheTableOrderIntoAnEmptyFile)
{
    IniDocument document = IniDocument::parse("");
    EXPECT_EQ(document.serialize(), "");
    document.setValue("Serial", "Port", "/dev/ttyUSB0");
    document.setValue("PS", "Text", "Hello");
    document.setValue("PS", "Page1", "");
    document.setValue("PS", "RollingMode", "False");
    EXPECT_EQ(document.serialize(), "[Serial]\r\nPort=/dev/ttyUSB0\r\n\r\n[PS]\r\nText=Hello\r\nRollingMode=False\r\n");
}

TEST(IniDocument, EmptyWriteRemovesOnlyTheFirstMatchingKeyAndKeepsTheSection)
{
    IniDocument document = IniDocument::parse("[RT]\nText=one\ntext=two\n[Next]\nx=1\n");
    document.setValue("rt", "TEXT", "");
    EXPECT_EQ(document.value("RT", "Text"), QByteArray("two"));
    document.setValue("RT", "Text", "");
    EXPECT_EQ(document.value("RT", "Text"), std::nullopt);
    EXPECT_EQ(document.serialize(), "[RT]\r\n\r\n[Next]\r\nx=1\r\n");
}

TEST(IniDocument, EmptyWriteToAMissingSectionOrKeyWritesNothing)
{
    const QByteArray content = "; c\r\n[A]\r\nk=1\r\n";
    EXPECT_EQ(afterWrite(content, "B", "k", ""), content);
    EXPECT_EQ(afterWrite(content, "A", "missing", ""), content);
    EXPECT_EQ(afterWrite("", "B", "k", ""), "");
}

TEST(IniDocument, WriteGoesToTheFirstMatchingSectionAndKey)
{
    IniDocument document = IniDocument::parse("[PS]\nText=a\ntext=b\n[ps]\nText=c\n");
    document.setValue("Ps", "TEXT", "new");
    document.setValue("pS", "Page1", "p");
    EXPECT_EQ(document.value("PS", "Text"), QByteArray("new"));
    EXPECT_EQ(document.serialize(), "[PS]\r\nText=new\r\ntext=b\r\nPage1=p\r\n\r\n[ps]\r\nText=c\r\n");
}

TEST(IniDocument, NamelessLinesAreNeverReplaced)
{
    EXPECT_EQ(afterWrite("[S]\nPort\n", "S", "Port", "COM1"), "[S]\r\nPort\r\nPort=COM1\r\n");
    EXPECT_EQ(afterWrite("Port=top\n[S]\n", "S", "Port", "COM1"), "Port=top\r\n[S]\r\nPort=COM1\r\n");
}

struct WrittenCase {
    const char *name;
    QByteArray written;
    QByteArray line;
    QByteArray readBack;
};

void PrintTo(const WrittenCase &c, std::ostream *os) { *os << c.name; }

class WrittenValue : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenValue, IsOneLineAndReadsBackByTheReadingRules)
{
    IniDocument document = IniDocument::parse("[S]\r\nOld=1\r\n");
    document.setValue("S", "K", GetParam().written);
    const QByteArray content = document.serialize();
    EXPECT_EQ(content, "[S]\r\nOld=1\r\n" + GetParam().line + "\r\n");

    const IniDocument reread = IniDocument::parse(content);
    EXPECT_EQ(reread.value("S", "K"), GetParam().readBack);
    EXPECT_EQ(document.value("S", "K"), GetParam().readBack);
    EXPECT_EQ(reread.value("S", "Old"), QByteArray("1"));
    EXPECT_EQ(reread.value("Evil", "X"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, WrittenValue,
    ::testing::Values(
        WrittenCase {"plain", "RADIO", "K=RADIO", "RADIO"},
        WrittenCase {"blanks are written, stripped on read", " RADIO ", "K= RADIO ", "RADIO"},
        WrittenCase {"quotes are written, dropped on read", "\"Hi\"", "K=\"Hi\"", "Hi"},
        WrittenCase {"UTF-8 bytes unchanged", "Caf\xc3\xa9 \xe2\x82\xac", "K=Caf\xc3\xa9 \xe2\x82\xac",
                     "Caf\xc3\xa9 \xe2\x82\xac"},
        WrittenCase {"line breaks become spaces", "a\r\nb\rc\nd", "K=a  b c d", "a  b c d"},
        WrittenCase {"no line can be injected", "x\r\n[Evil]\r\nX=1", "K=x  [Evil]  X=1", "x  [Evil]  X=1"},
        WrittenCase {"value of line breaks only", "\r\n", "K=  ", ""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(IniDocument, DamagedBytesSurviveByteForByte)
{
    const QByteArray content = bytes("\xef\xbb\xbf; bom-like \xff comment\r\n"
                                     "[\xff\xfe\x00sec]\r\n"
                                     "k\x80=v\x00\x01\xc3(\r\n"
                                     "\xc0\xaf\r\n");
    const IniDocument document = IniDocument::parse(content);
    EXPECT_EQ(document.value(bytes("\xff\xfe\x00sec"), "k\x80"), bytes("v\x00\x01\xc3("));
    EXPECT_EQ(document.serialize(), content);
}

TEST(IniDocument, ByteOrderMarkIsSkippedWhenReadAndWrittenBack)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case {
        QByteArray content;
        QByteArray written; // after setting [PS] Text=new
    };
    const Case cases[] = {
        {mark + "[Device]\r\nType=KOLTAR1 (16f628a)\r\n",
         mark + "[Device]\r\nType=KOLTAR1 (16f628a)\r\n\r\n[PS]\r\nText=new\r\n"},
        {mark + "  \r\n[Device]\nType=KOLTAR1 (16f628a)\n",
         mark + "[Device]\r\nType=KOLTAR1 (16f628a)\r\n\r\n[PS]\r\nText=new\r\n"},
        {mark + "; first\n[Device]\nType=KOLTAR1 (16f628a)\n",
         mark + "; first\r\n[Device]\r\nType=KOLTAR1 (16f628a)\r\n\r\n[PS]\r\nText=new\r\n"},
        // Only at the very start is it a mark; anywhere else it is part of the text.
        {"[Device]\nType=KOLTAR1 (16f628a)\n" + mark + "[PS]\n",
         "[Device]\r\nType=KOLTAR1 (16f628a)\r\n" + mark + "[PS]\r\n\r\n[PS]\r\nText=new\r\n"},
    };
    for (const Case &c : cases) {
        IniDocument document = IniDocument::parse(c.content);
        EXPECT_EQ(document.value("Device", "Type"), QByteArray("KOLTAR1 (16f628a)")) << c.content.constData();
        document.setValue("PS", "Text", "new");
        EXPECT_EQ(document.serialize(), c.written) << c.content.constData();
    }
    EXPECT_EQ(IniDocument::parse("[PS]\r\nText=x\r\n").serialize(), "[PS]\r\nText=x\r\n") << "no mark is added";
}

TEST(IniDocument, HugeLineIsKeptWhole)
{
    const QByteArray huge(8 * 1024 * 1024, 'x');
    IniDocument document = IniDocument::parse("[S]\nA=" + huge + "\nB=after");
    EXPECT_EQ(document.value("S", "A"), huge);
    EXPECT_EQ(document.value("S", "B"), QByteArray("after"));
    document.setValue("S", "C", huge);
    const QByteArray content = document.serialize();
    EXPECT_EQ(content.size(), 2 * huge.size() + 22);
    EXPECT_EQ(IniDocument::parse(content).value("S", "C"), huge);
}

TEST(IniDocument, TenThousandSectionsAndKeysAreFoundAndEdited)
{
    QByteArray content;
    for (int i = 0; i < 10000; ++i)
        content += "[Section" + QByteArray::number(i) + "]\nKey=" + QByteArray::number(i) + "\n; c\n";
    content += "[Big]\n";
    for (int i = 0; i < 10000; ++i)
        content += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";

    IniDocument document = IniDocument::parse(content);
    for (int i = 0; i < 30; ++i) {
        document.setValue("section9999", "key", "changed");
        document.setValue("Big", "Key9999", "changed");
        document.setValue("New", "Key", "added");
    }
    const QByteArray written = document.serialize();
    const IniDocument reread = IniDocument::parse(written);

    EXPECT_EQ(reread.value("Section0", "Key"), QByteArray("0"));
    EXPECT_EQ(reread.value("Section9999", "Key"), QByteArray("changed"));
    EXPECT_EQ(reread.value("big", "key9999"), QByteArray("changed"));
    EXPECT_EQ(reread.value("New", "Key"), QByteArray("added"));
    EXPECT_TRUE(written.endsWith("[New]\r\nKey=added\r\n"));
}

struct BooleanCase {
    QByteArray text;
    bool expected;
};

void PrintTo(const BooleanCase &c, std::ostream *os) { *os << '"' << c.text.toStdString() << '"'; }

class BooleanText : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(BooleanText, ReadsAsTick)
{
    EXPECT_EQ(parseBoolean(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, BooleanText,
    ::testing::Values(BooleanCase {"1", true}, BooleanCase {"0", false}, BooleanCase {"-1", true},
                      BooleanCase {"2.5", true}, BooleanCase {"1e3", true}, BooleanCase {".5", true},
                      BooleanCase {"1.", true}, BooleanCase {"+7", true}, BooleanCase {"0.001", true},
                      BooleanCase {"1E-999", true}, BooleanCase {"00", false}, BooleanCase {"-0", false},
                      BooleanCase {"0.0", false}, BooleanCase {"0e99", false}, BooleanCase {"+.0E-5", false},
                      BooleanCase {"true", true}, BooleanCase {"TRUE", true}, BooleanCase {"True", true},
                      BooleanCase {"tRuE", true}, BooleanCase {"False", false}, BooleanCase {"FALSE", false},
                      BooleanCase {"false", false}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

std::string booleanError(const QByteArray &text)
{
    try {
        parseBoolean(text);
    } catch (const SettingsError &error) {
        return error.what();
    }
    return "no error";
}

class NotABoolean : public ::testing::TestWithParam<QByteArray> {};

TEST_P(NotABoolean, ThrowsWithTheTextAsGivenInQuotes)
{
    EXPECT_EQ(booleanError(GetParam()), "\"" + GetParam().toStdString() + "\" is not a valid boolean.");
}

INSTANTIATE_TEST_SUITE_P(Ini, NotABoolean,
                         ::testing::Values("yes", "", "Yes", "on", "T", "truee", "TRUE1", ".", "-", "+",
                                           "e5", "1e", "1e+", "1.2.3", "0x10", "1,5", "- 1", "1 ",
                                           "\xc3\xbf", "1\x01"),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(Boolean, ExactMessages)
{
    EXPECT_EQ(booleanError("yes"), "\"yes\" is not a valid boolean.");
    EXPECT_EQ(booleanError(""), "\"\" is not a valid boolean.");
    EXPECT_EQ(booleanError("Yes"), "\"Yes\" is not a valid boolean.");
}

TEST(Boolean, WrittenTextReadsBack)
{
    EXPECT_EQ(booleanText(true), "True");
    EXPECT_EQ(booleanText(false), "False");
    EXPECT_TRUE(parseBoolean(booleanText(true)));
    EXPECT_FALSE(parseBoolean(booleanText(false)));
}

} // namespace
