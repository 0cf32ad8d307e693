#include "platform/line_splitter.h"
#include "support/case_name.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace koltar {

void PrintTo(const SplitLine &line, std::ostream *out)
{
    *out << '"' << line.bytes.toHex(' ').constData() << '"' << (line.overlong ? " overlong" : "");
}

} // namespace koltar

namespace {

using koltar::LineEnd;
using koltar::LineEnds;
using koltar::LineRules;
using koltar::LineSplitter;
using koltar::Overlong;
using koltar::SplitLine;

constexpr LineEnds cr = LineEnd::CarriageReturn;
constexpr LineEnds lf = LineEnd::LineFeed;
constexpr LineEnds crLf = LineEnd::CarriageReturnLineFeed;
constexpr LineEnds any = cr | lf | crLf;

struct SplitCase {
    const char *name;
    LineRules rules;
    QByteArray stream;
    QList<SplitLine> lines;
    std::optional<SplitLine> unfinished;
};

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

SplitLine whole(const QByteArray &bytes)
{
    return {bytes, false};
}

SplitLine overlong(const QByteArray &bytes)
{
    return {bytes, true};
}

const SplitCase cases[] = {
    {"line feed alone: a carriage return is data", {lf, Overlong::Cut, 64}, "a\nb\rc\n\nd",
     {whole("a"), whole("b\rc"), whole("")}, whole("d")},
    {"carriage return alone: a line feed is data", {cr, Overlong::Cut, 64}, "a\rb\nc\r\rd",
     {whole("a"), whole("b\nc"), whole("")}, whole("d")},
    {"each byte an end: CR LF makes two", {cr | lf, Overlong::Cut, 64}, "a\r\nb\nc\r",
     {whole("a"), whole(""), whole("b"), whole("c")}, std::nullopt},
    {"any end, CR LF as one", {any, Overlong::Cut, 64}, "a\r\nb\nc\r\rd\n\r\n",
     {whole("a"), whole("b"), whole("c"), whole(""), whole("d"), whole("")}, std::nullopt},
    {"CR LF alone: either byte on its own is data", {crLf, Overlong::Cut, 64}, "a\r\nb\rc\n\r\r\nd\r",
     {whole("a"), whole("b\rc\n\r")}, whole("d\r")},
    {"line feed or CR LF: a carriage return not before one is data", {lf | crLf, Overlong::Cut, 64},
     "a\r\nb\rc\n\r", {whole("a"), whole("b\rc")}, whole("\r")},
    {"carriage return or CR LF: a line feed not after one is data", {cr | crLf, Overlong::Cut, 64},
     "a\r\nb\nc\r\n\n", {whole("a"), whole("b\nc")}, whole("\n")},
    {"cut: the first bytes kept, the bound itself no overlong", {lf, Overlong::Cut, 4},
     "abcdef\nab\nabcd\n", {overlong("abcd"), whole("ab"), whole("abcd")}, std::nullopt},
    {"cut: an unfinished overlong line", {lf, Overlong::Cut, 4}, "abcdefg", {}, overlong("abcd")},
    {"cut: the line end after an overlong line is one end", {any, Overlong::Cut, 4}, "abcdef\r\nx",
     {overlong("abcd")}, whole("x")},
    {"cut: a carriage return held back counts against the bound", {crLf, Overlong::Cut, 4}, "abcd\r\nabcd\rx\r\n",
     {whole("abcd"), overlong("abcd")}, std::nullopt},
    {"cut at UTF-8: no character split", {lf, Overlong::CutAtUtf8, 4}, "a\xC3\xA9\xE2\x82\xAC\n",
     {overlong("a\xC3\xA9")}, std::nullopt},
    {"cut at UTF-8: a character ending at the bound kept whole", {lf, Overlong::CutAtUtf8, 4},
     "ab\xC3\xA9\nab\xC3\xA9x\n", {whole("ab\xC3\xA9"), overlong("ab\xC3\xA9")}, std::nullopt},
    {"cut at UTF-8: a lead byte without its continuation is a byte", {lf, Overlong::CutAtUtf8, 4},
     "abc\xE2x\nabc\xE2\x82\xAC\n", {overlong("abc\xE2"), overlong("abc")}, std::nullopt},
    {"cut at UTF-8: an unfinished line", {cr, Overlong::CutAtUtf8, 4}, "abc\xF0\x9F\x98\x80zzz", {},
     overlong("abc")},
    {"drop: an overlong line given without its bytes", {lf, Overlong::Drop, 4}, "abcdef\nab\nabcd\nabcde",
     {overlong(""), whole("ab"), whole("abcd")}, overlong("")},
    {"drop: the line after it starts clean", {any, Overlong::Drop, 4}, "abcde\r\nxy\r",
     {overlong(""), whole("xy")}, std::nullopt},
    {"report: given once with its first bytes, skipped to its end", {cr, Overlong::Report, 4},
     "abcdefgh\rab\rabcd\r", {overlong("abcd"), whole("ab"), whole("abcd")}, std::nullopt},
    {"report: nothing left of an overlong line at the end", {lf, Overlong::Report, 4}, "abcdefg",
     {overlong("abcd")}, std::nullopt},
    {"report: a carriage return held back past the bound", {lf | crLf, Overlong::Report, 4}, "abcd\rx\nz",
     {overlong("abcd")}, whole("z")},
};

QByteArray oneEnd(LineEnds ends)
{
    return ends.testFlag(LineEnd::LineFeed) ? "\n" : ends.testFlag(LineEnd::CarriageReturn) ? "\r" : "\r\n";
}

class LineSplitterTable : public testing::TestWithParam<SplitCase> {};

// Every way of feeding the stream in three pieces gives the same lines: an end split across
// two feeds is still one end.
TEST_P(LineSplitterTable, SameLinesWhateverThePieces)
{
    const SplitCase &c = GetParam();
    const qsizetype size = c.stream.size();
    for (qsizetype first = 0; first <= size; ++first) {
        for (qsizetype second = first; second <= size; ++second) {
            LineSplitter splitter(c.rules);
            QList<SplitLine> lines = splitter.feed(c.stream.first(first));
            lines += splitter.feed(c.stream.sliced(first, second - first));
            lines += splitter.feed(c.stream.sliced(second));
            EXPECT_EQ(lines, c.lines) << "pieces at " << first << " and " << second;
            EXPECT_EQ(splitter.unfinished(), c.unfinished) << "pieces at " << first << " and " << second;
            // Given up, the splitter starts afresh.
            EXPECT_EQ(splitter.feed("q" + oneEnd(c.rules.ends)), QList {whole("q")})
                << "after pieces at " << first << " and " << second;
        }
    }
    LineSplitter splitter(c.rules);
    QList<SplitLine> lines;
    for (const char byte : c.stream)
        lines += splitter.feed(QByteArrayView(&byte, 1));
    EXPECT_EQ(lines, c.lines) << "byte by byte";
    EXPECT_EQ(splitter.unfinished(), c.unfinished) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Rules, LineSplitterTable, testing::ValuesIn(cases), caseName);

// A report comes with the byte past the bound, not with a line end that may never come.
TEST(LineSplitter, ReportsAnOverlongLineAtOnce)
{
    LineSplitter splitter({cr, Overlong::Report, 4});
    EXPECT_EQ(splitter.feed("abcd"), QList<SplitLine> {});
    EXPECT_EQ(splitter.feed("e"), QList {overlong("abcd")});
    EXPECT_EQ(splitter.feed(QByteArray(100000, 'x')), QList<SplitLine> {});
    EXPECT_EQ(splitter.feed("\rok\r"), QList {whole("ok")});
}

// A reader says a line is too long while it still comes, whatever its policy.
TEST(LineSplitter, KnowsALineIsPastTheBoundBeforeItsEnd)
{
    for (const Overlong policy : {Overlong::Cut, Overlong::CutAtUtf8, Overlong::Drop, Overlong::Report}) {
        SCOPED_TRACE(static_cast<int>(policy));
        LineSplitter splitter({lf, policy, 4});
        splitter.feed("ab\nabcd");
        EXPECT_FALSE(splitter.pastBound());
        splitter.feed("e");
        EXPECT_TRUE(splitter.pastBound());
        splitter.feed(QByteArray(100000, 'x'));
        EXPECT_TRUE(splitter.pastBound());
        splitter.feed("\nab");
        EXPECT_FALSE(splitter.pastBound());
        splitter.feed("cdef");
        splitter.unfinished();
        EXPECT_FALSE(splitter.pastBound());
    }
}

} // namespace
