// The bash completion of koltar-send, run by bash with bash-completion loaded,
// as a Tab runs it, against the tool's own tables and its --help.

#include "commands/value_tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString bashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

// Completes the last of `words` the way readline asks for it. compopt only
// sets readline's quoting and refuses to run outside a real completion.
const char harness[] = R"(
source /usr/share/bash-completion/bash_completion
source "$KOLTAR_COMPLETION"
compopt() { :; }
function=$(complete -p koltar-send | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" koltar-send "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

QStringList runLines(const QString &program, const QStringList &arguments,
                     const QString &workingDirectory = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOLTAR_COMPLETION"), QStringLiteral(KOLTAR_SEND_COMPLETION));
    // koltar-list-ports is found on the PATH, as once installed.
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(QStringLiteral(KOLTAR_LIST_PORTS_PATH)).absolutePath() + u':' +
                           environment.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(bashCompletion)) << "bash-completion is missing: apt-get install bash-completion";
        ASSERT_TRUE(m_emptyDirectory.isValid());
    }

    // What Tab offers for the last word, in a directory of `workingDirectory`'s files.
    QStringList offers(const QStringList &words, const QString &workingDirectory = {})
    {
        return runLines(QStringLiteral("bash"),
                        QStringList {QStringLiteral("-c"), QString::fromLatin1(harness), QStringLiteral("bash"),
                                     QStringLiteral("koltar-send")} +
                            words,
                        workingDirectory.isEmpty() ? m_emptyDirectory.path() : workingDirectory);
    }

    QTemporaryDir m_emptyDirectory;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList speedsInSeconds()
{
    QStringList speeds;
    for (const QString &entry : koltar::psSpeedEntries())
        speeds << entry.section(u' ', 0, 0);
    return speeds;
}

TEST_F(CompletionTest, OffersTheCommandsFirst)
{
    EXPECT_EQ(offers({QString()}), (QStringList {QStringLiteral("rt"), QStringLiteral("ps"), QStringLiteral("pi"),
                                                QStringLiteral("pt"), QStringLiteral("di"), QStringLiteral("ta"),
                                                QStringLiteral("tp"), QStringLiteral("ms"), QStringLiteral("af"),
                                                QStringLiteral("ti"), QStringLiteral("store"),
                                                QStringLiteral("recall"), QStringLiteral("follow"),
                                                QStringLiteral("uecp")}));
    EXPECT_EQ(offers({QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("re")}),
              QStringList {QStringLiteral("recall")});
}

TEST_F(CompletionTest, OffersEveryValueOfTheToolsTables)
{
    const struct {
        QStringList words;
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("pt"), QString()}, koltar::programmeTypeEntries()},
        {{QStringLiteral("--settings"), QStringLiteral("a.ini"), QStringLiteral("di"), QString()},
         koltar::decoderIdEntries()},
        {{QStringLiteral("ps"), QStringLiteral("RADIO X"), QStringLiteral("--speed"), QString()}, speedsInSeconds()},
        {{QStringLiteral("ps"), QStringLiteral("--speed"), QString()}, speedsInSeconds()},
        {{QStringLiteral("tp"), QString()}, {QStringLiteral("on"), QStringLiteral("off")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted(offers(c.words)), sorted(c.expected)) << c.words.join(u' ').toStdString();
}

TEST_F(CompletionTest, MatchesTypedNamesIgnoringCaseAndQuotes)
{
    const struct {
        QString typed;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("pop"), {QStringLiteral("Pop Music")}},
        {QStringLiteral("\"children"), {QStringLiteral("Children\u2019s programmes")}},
        {QStringLiteral("'Oldies M"), {QStringLiteral("Oldies Music")}},
        {QStringLiteral("Rock\\ M"), {QStringLiteral("Rock Music")}},
        {QStringLiteral("ALARM"), {QStringLiteral("Alarm Test"), QStringLiteral("Alarm")}},
        {QStringLiteral("10"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted(offers({QStringLiteral("pt"), c.typed})), sorted(c.expected)) << c.typed.toStdString();
    EXPECT_EQ(offers({QStringLiteral("di"), QStringLiteral("not")}), QStringList {QStringLiteral("Not Artificial Head")});
    // A programme type takes one word: nothing is offered after it.
    EXPECT_EQ(offers({QStringLiteral("pt"), QStringLiteral("News"), QString()}), QStringList());
}

TEST_F(CompletionTest, OffersThePortsThePanelLists)
{
    const QStringList listed = runLines(QStringLiteral(KOLTAR_LIST_PORTS_PATH), {});
    EXPECT_EQ(offers({QStringLiteral("--port"), QString()}), listed);

    // A path the panel does not list, such as the virtual encoder's link, still completes.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QFile link(directory.filePath(QStringLiteral("encoder-port")));
    ASSERT_TRUE(link.open(QIODevice::WriteOnly));
    link.close();
    EXPECT_EQ(offers({QStringLiteral("--port"), directory.filePath(QStringLiteral("enc"))}),
              QStringList {link.fileName()});
}

TEST_F(CompletionTest, FollowsRadiotextFromFilesOrStandardInput)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QFile nowPlaying(directory.filePath(QStringLiteral("now-playing.txt")));
    ASSERT_TRUE(nowPlaying.open(QIODevice::WriteOnly));
    nowPlaying.close();
    EXPECT_EQ(sorted(offers({QStringLiteral("follow"), QStringLiteral("--rt"), QString()}, directory.path())),
              (QStringList {QStringLiteral("-"), QStringLiteral("now-playing.txt")}));
}

// Every option that --help prints is offered where it belongs, so that a new
// option cannot be left out of the completion.
TEST_F(CompletionTest, OffersEveryOptionOfTheHelp)
{
    const QString help = runLines(QStringLiteral(KOLTAR_SEND_PATH), {QStringLiteral("--help")}).join(u'\n');
    QSet<QString> helpOptions;
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (const QRegularExpressionMatch &match : option.globalMatch(help))
        helpOptions.insert(match.captured());
    ASSERT_FALSE(helpOptions.isEmpty()) << help.toStdString();

    QSet<QString> offered;
    for (const QStringList &words :
         {QStringList {QStringLiteral("-")}, QStringList {QStringLiteral("ps"), QStringLiteral("X"), QStringLiteral("-")},
          QStringList {QStringLiteral("af"), QStringLiteral("-")},
          QStringList {QStringLiteral("follow"), QStringLiteral("-")},
          QStringList {QStringLiteral("uecp"), QStringLiteral("-")}}) {
        for (const QString &offer : offers(words))
            offered.insert(offer);
    }
    const QSet<QString> missing = helpOptions - offered;
    EXPECT_TRUE(missing.isEmpty()) << "not offered: " << QStringList(missing.values()).join(u' ').toStdString();
    // Options belong to their command: ps's are not offered before any command, and after
    // a command word only its own are.
    EXPECT_FALSE(offers({QStringLiteral("-")}).contains(QStringLiteral("--rolling")));
    const QStringList afterFollow = offers({QStringLiteral("follow"), QStringLiteral("--")});
    EXPECT_TRUE(afterFollow.contains(QStringLiteral("--mpd")));
    for (const char *common : {"--port", "--settings", "--raw", "--help", "--version"})
        EXPECT_FALSE(afterFollow.contains(QLatin1StringView(common))) << common;
    EXPECT_FALSE(offers({QStringLiteral("ps"), QStringLiteral("--")}).contains(QStringLiteral("--port")));
    const QStringList afterUecp = offers({QStringLiteral("uecp"), QStringLiteral("--")});
    EXPECT_TRUE(afterUecp.contains(QStringLiteral("--serial-speed")));
    EXPECT_FALSE(afterUecp.contains(QStringLiteral("--mpd")));
    EXPECT_FALSE(afterUecp.contains(QStringLiteral("--port")));
    // An option's value is no command word: the words after it still belong to uecp.
    EXPECT_TRUE(offers({QStringLiteral("uecp"), QStringLiteral("--tcp"), QStringLiteral("7000"), QStringLiteral("--ad")})
                    .contains(QStringLiteral("--address")));
    EXPECT_EQ(offers({QStringLiteral("uecp"), QStringLiteral("--serial-speed"), QStringLiteral("38")}),
              QStringList {QStringLiteral("38400")});
}

} // namespace
