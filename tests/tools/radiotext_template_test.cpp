// The RT template: fields between fixed text, the idle text when nothing
// plays, and the cut to 64 bytes that shortens fields and keeps fixed text.

#include "tools/follow/radiotext_template.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

NowPlaying song(const QString &artist, const QString &title, const QString &album = {})
{
    NowPlaying now;
    now.playing = true;
    now.artist = artist;
    now.title = title;
    now.album = album;
    return now;
}

NowPlaying line(const QString &text)
{
    NowPlaying now;
    now.playing = true;
    now.text = text;
    return now;
}

RadiotextTemplate parsed(const QString &format)
{
    return std::get<RadiotextTemplate>(RadiotextTemplate::parse(format));
}

struct TemplateCase {
    const char *name;
    QString format;
    NowPlaying now;
    QByteArray expected;
    TextBytes form = TextBytes::RdsCharset;
};

void PrintTo(const TemplateCase &c, std::ostream *os) { *os << c.name; }

class Template : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Template, GivesTheRadiotext)
{
    const TemplateCase &c = GetParam();
    EXPECT_EQ(parsed(c.format).render(c.now, "Radio X", c.form).bytes, c.expected);
}

// 45 bytes of title: with "Now: ", " - " and " on Radio X" around a 6-byte
// artist, 39 bytes are left for it.
const QString longTitle = "The quick brown fox jumps over the lazy dog again";

INSTANTIATE_TEST_SUITE_P(
    Cases, Template,
    ::testing::Values(
        TemplateCase {"artist and title", "{artist} - {title}", song("Artist", "Title"), "Artist - Title"},
        TemplateCase {"no artist takes its separator along", "{artist} - {title}", song("", "Title"), "Title"},
        TemplateCase {"no title takes its separator along", "{artist} - {title}", song("Artist", ""), "Artist"},
        // Without the field between two, the text after the earlier goes, unless the text
        // before the later opens a bracket that the text after it closes.
        TemplateCase {"the separator after the earlier field", "{artist} - {album} / {title}",
                      song("Artist", "Title"), "Artist - Title"},
        TemplateCase {"a name's label stays with it", "{name}: {artist} - {title}",
                      [] { NowPlaying now = song("", "Title"); now.name = "Radio X"; return now; }(), "Radio X: Title"},
        TemplateCase {"a bracket stays with what it holds", "{artist} - {title} ({album})",
                      song("Artist", "", "Album"), "Artist (Album)"},
        TemplateCase {"prefix and suffix stay", "Now: {artist} - {title} on Radio X", song("", "Title"),
                      "Now: Title on Radio X"},
        TemplateCase {"a stopped player", "Now: {artist} - {title}", NowPlaying {}, "Radio X"},
        TemplateCase {"every field empty", "Now: {artist} - {title}", song("", ""), "Radio X"},
        TemplateCase {"only separators and spaces", "Now: {artist} - {title}", song(" - ", " / "), "Radio X"},
        TemplateCase {"a field that is a separator alone", "{artist} - {title}", song("-", "Title"), "Title"},
        TemplateCase {"punctuation that is a name", "{artist} - {title}", song("!!!", "Heart of Hearts"),
                      "!!! - Heart of Hearts"},
        TemplateCase {"line breaks and controls are spaces", "{artist} - {title}",
                      song("Art\u0001ist", "Line\r\nBreak\t "), "Art ist - Line Break"},
        TemplateCase {"the whole line", "{text}", line("  Artist  -  Title "), "Artist - Title"},
        TemplateCase {"fields a source does not have are empty", "{text}", song("Artist", "Title"), "Radio X"},
        TemplateCase {"converted to the RDS table", "Now: {title}", song("", "Café"), "Now: Caf\x82"},
        TemplateCase {"a cut ending on a word", "Now: {artist} - {title} on Radio X", song("Artist", longTitle),
                      "Now: Artist - The quick brown fox jumps over the lazy on Radio X"},
        TemplateCase {"a cut back to the last space within 12 bytes", "Now: {artist} - {title} on Radio X",
                      song("Artist", "The quick brown fox jumps over the lazydog again"),
                      "Now: Artist - The quick brown fox jumps over the on Radio X"},
        TemplateCase {"a cut with no space near: inside the word", "Now: {artist} - {title} on Radio X",
                      song("Artist", "The quick brown fox jumpsoverthelazydogagain"),
                      "Now: Artist - The quick brown fox jumpsoverthelazydog on Radio X"},
        TemplateCase {"no separator left dangling at the cut", "{title} *", song("", QString(55, 'a') + " - bbbbbbbbbbbb"),
                      QByteArray(55, 'a') + " *"},
        TemplateCase {"counted in converted bytes", "Now: {title}", song("", QString(70, u'é')),
                      "Now: " + QByteArray(59, '\x82')},
        TemplateCase {"counted in UTF-8 bytes for --raw", "Now: {title}", song("", QString(70, u'é')),
                      "Now: " + QString(29, u'é').toUtf8(), TextBytes::Utf8},
        TemplateCase {"an artist too long leaves no room for the title", "{artist} - {title}",
                      song(QString(70, 'a'), "Title"), QByteArray(64, 'a')},
        TemplateCase {"fixed text of 64 bytes and more is cut like any text", QString(70, 'x') + "{title}",
                      song("", "Title"), QByteArray(64, 'x')}));

TEST(Template, IdleTextAloneAndNothingWithoutIt)
{
    const RadiotextTemplate standard = RadiotextTemplate::standard(true);
    EXPECT_EQ(standard.render(NowPlaying {}, "Radio\nX", TextBytes::RdsCharset).bytes, "Radio X");
    EXPECT_EQ(standard.render(NowPlaying {}, "", TextBytes::RdsCharset).bytes, QByteArray());
    EXPECT_EQ(standard.render(NowPlaying {}, QString(70, 'i'), TextBytes::RdsCharset).bytes, QByteArray(64, 'i'));
}

TEST(Template, PrefixAndSuffixOptionsAreFixedText)
{
    const RadiotextTemplate surrounded = RadiotextTemplate::standard(false).surroundedBy("{Now} ", " on Radio X");
    EXPECT_EQ(surrounded.render(line("Song"), "", TextBytes::RdsCharset).bytes, "{Now} Song on Radio X");
    EXPECT_EQ(surrounded.render(line(QString(60, 'a')), "", TextBytes::RdsCharset).bytes,
              "{Now} " + QByteArray(47, 'a') + " on Radio X");
    EXPECT_EQ(surrounded.render(line(""), "Radio X", TextBytes::RdsCharset).bytes, "Radio X");
}

TEST(Template, CharactersWithoutRdsCodeAreReported)
{
    const EncodedText text = parsed("\u266A {title}").render(song("", "Song \U0001F3B5"), "", TextBytes::RdsCharset);
    EXPECT_EQ(text.bytes, "  Song") << "fixed text as given, the field's ends trimmed";
    ASSERT_EQ(text.replacements.size(), 2u);
    EXPECT_EQ(text.replacements[0].original, "\u266A");
    EXPECT_EQ(text.replacements[1].original, "\U0001F3B5");
}

TEST(Template, FieldsAreKnownByName)
{
    EXPECT_EQ(parsed("{artist} - {title} ({album}) {artist}").fields(), QStringList({"artist", "title", "album"}));
    EXPECT_EQ(RadiotextTemplate::standard(true).fields(), QStringList({"artist", "title"}));
    EXPECT_EQ(RadiotextTemplate::standard(false).fields(), QStringList({"text"}));
    for (const QString wrong : {"{artist} - {titel}", "Now: {artist", "{}"}) {
        const auto result = RadiotextTemplate::parse(wrong);
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << wrong.toStdString();
        EXPECT_TRUE(std::get<QString>(result).contains("{artist} {title} {album} {name} {text}"))
            << std::get<QString>(result).toStdString();
    }
}

} // namespace
