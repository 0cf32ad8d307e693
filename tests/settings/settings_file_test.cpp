#include "settings/settings_error.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;

namespace {

const QByteArray oldContent = "[PS]\r\nText=old\r\n";
const QByteArray newContent = "[PS]\r\nText=new\r\n";

void writeRaw(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readRaw(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777 + 1;
    return status.st_mode & 07777;
}

std::string writeError(const QString &path, const QByteArray &content)
{
    try {
        writeSettingsFile(path, content);
    } catch (const SettingsError &error) {
        return error.what();
    }
    return "no error";
}

std::string readError(const QString &path)
{
    try {
        readSettingsFile(path);
    } catch (const SettingsError &error) {
        return error.what();
    }
    return "no error";
}

void makeLink(const QString &linkPath, const QString &linkText)
{
    ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(linkPath).constData()), 0);
}

QString linkTextOf(const QString &linkPath)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(linkPath).constData(), buffer, sizeof buffer);
    return length < 0 ? QString("<no link>") : QFile::decodeName(QByteArray(buffer, length));
}

// Everything in a directory, hidden files included, so that a leftover temporary file shows.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

class SettingsFile : public ::testing::Test {
protected:
    QString path(const QString &name = "koltar.ini") const { return dir.filePath(name); }
    QStringList entries() const { return entriesOf(dir.path()); }

    QTemporaryDir dir;
};

// Runs the test with the temporary directory as working directory, as the program runs.
class SettingsFileInWorkingDirectory : public SettingsFile {
protected:
    void SetUp() override { ASSERT_TRUE(QDir::setCurrent(dir.path())); }
    void TearDown() override { QDir::setCurrent(previous); }

    QString previous = QDir::currentPath();
};

TEST_F(SettingsFile, MissingFileReadsAsNothing)
{
    EXPECT_EQ(readSettingsFile(path()), std::nullopt);
    makeLink(path(), "gone.ini");
    EXPECT_EQ(readSettingsFile(path()), std::nullopt);
}

TEST_F(SettingsFile, UnreadableThingsThrowWithPathAndReason)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("koltar.ini"));
    EXPECT_EQ(readError(path()), "Cannot read \"" + path().toStdString() + "\": Is a directory");

    // A pipe would block a plain open until someone writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.ini")).constData(), 0644), 0);
    EXPECT_EQ(readError(path("pipe.ini")), "Cannot read \"" + path("pipe.ini").toStdString() + "\": not a regular file");
}

TEST_F(SettingsFile, WrittenBytesReadBackExactly)
{
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
    const QByteArray longContent = everyByte.repeated(1000);

    writeSettingsFile(path(), longContent);
    EXPECT_EQ(readSettingsFile(path()), longContent);

    writeSettingsFile(path(), everyByte);
    EXPECT_EQ(readSettingsFile(path()), everyByte);

    writeSettingsFile(path(), "");
    EXPECT_EQ(readSettingsFile(path()), QByteArray(""));
    EXPECT_EQ(entries(), QStringList {"koltar.ini"});
}

TEST_F(SettingsFileInWorkingDirectory, RelativePathIsTheWorkingDirectory)
{
    writeSettingsFile("koltar.ini", newContent);
    EXPECT_EQ(readRaw(path()), newContent);
    EXPECT_EQ(readSettingsFile("koltar.ini"), newContent);

    ASSERT_EQ(::chmod("koltar.ini", 0444), 0);
    EXPECT_EQ(writeError("koltar.ini", oldContent), "Cannot write \"koltar.ini\": the file is read-only");
    EXPECT_EQ(readRaw(path()), newContent);
}

class ExistingMode : public SettingsFile, public ::testing::WithParamInterface<mode_t> {};

TEST_P(ExistingMode, IsKept)
{
    writeRaw(path(), oldContent);
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), GetParam()), 0);
    writeSettingsFile(path(), newContent);
    EXPECT_EQ(modeOf(path()), GetParam());
    EXPECT_EQ(readRaw(path()), newContent);
}

INSTANTIATE_TEST_SUITE_P(Settings, ExistingMode, ::testing::Values(0640, 0600, 0604, 0666, 0200));

TEST_F(SettingsFile, NewFileGetsTheModeOfAnOrdinaryCreate)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const mode_t previous = ::umask(mask);
        const QString fresh = path("fresh-" + QString::number(mask, 8) + ".ini");
        writeSettingsFile(fresh, newContent);
        ::umask(previous);
        EXPECT_EQ(modeOf(fresh), 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

struct WriteFailureCase {
    const char *name;
    std::function<void(const QString &directory)> setUp;
    std::string reason;
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) { *os << c.name; }

class WriteFailure : public SettingsFile, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailure, ThrowsAndLeavesEverythingAsItWas)
{
    GetParam().setUp(dir.path());
    const QStringList before = entries();
    const QByteArray contentBefore = readRaw(path());
    const mode_t modeBefore = modeOf(path());

    EXPECT_EQ(writeError(path(), newContent), "Cannot write \"" + path().toStdString() + "\": " + GetParam().reason);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readRaw(path()), contentBefore);
    EXPECT_EQ(modeOf(path()), modeBefore);
}

void readOnlyFile(const QString &directory, mode_t mode)
{
    writeRaw(directory + "/koltar.ini", oldContent);
    ASSERT_EQ(::chmod(QFile::encodeName(directory + "/koltar.ini").constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WriteFailure,
    ::testing::Values(
        WriteFailureCase {"read-only 0444", [](const QString &d) { readOnlyFile(d, 0444); }, "the file is read-only"},
        WriteFailureCase {"read-only 0400", [](const QString &d) { readOnlyFile(d, 0400); }, "the file is read-only"},
        WriteFailureCase {"no rights at all", [](const QString &d) { readOnlyFile(d, 0000); }, "the file is read-only"},
        WriteFailureCase {"directory in its place",
                          [](const QString &d) { ASSERT_TRUE(QDir(d).mkdir("koltar.ini")); }, "Is a directory"},
        WriteFailureCase {"link loop", [](const QString &d) { makeLink(d + "/koltar.ini", "koltar.ini"); },
                          "Too many levels of symbolic links"},
        WriteFailureCase {"link to a read-only file",
                          [](const QString &d) {
                              writeRaw(d + "/real.ini", oldContent);
                              ASSERT_EQ(::chmod(QFile::encodeName(d + "/real.ini").constData(), 0444), 0);
                              makeLink(d + "/koltar.ini", "real.ini");
                          },
                          "the file is read-only"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(SettingsFile, ReadOnlyDirectoryThrowsAndLeavesNoTemporaryFile)
{
    const QString readOnly = path("read-only");
    ASSERT_TRUE(QDir(dir.path()).mkdir("read-only"));
    const QString target = readOnly + "/koltar.ini";
    writeRaw(target, oldContent);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);

    const std::string error = writeError(target, newContent);
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);

    EXPECT_EQ(error.rfind("Cannot write \"" + target.toStdString() + "\": ", 0), 0u) << error;
    EXPECT_EQ(readRaw(target), oldContent);
    EXPECT_EQ(entriesOf(readOnly), QStringList {"koltar.ini"});
}

struct LinkCase {
    const char *name;
    QList<std::pair<QString, QString>> links; // link path and link text; "%1" is the directory
    QString realFile;
    bool realFileExists;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class SymbolicLink : public SettingsFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SymbolicLink, TargetIsReplacedAndLinksStay)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QString realPath = path(GetParam().realFile);
    if (GetParam().realFileExists) {
        writeRaw(realPath, oldContent);
        ASSERT_EQ(::chmod(QFile::encodeName(realPath).constData(), 0640), 0);
    }
    for (const auto &[linkPath, linkText] : GetParam().links)
        makeLink(path(linkPath), QString(linkText).replace("%1", dir.path()));

    writeSettingsFile(path(), newContent);

    EXPECT_EQ(readRaw(realPath), newContent);
    EXPECT_EQ(readSettingsFile(path()), newContent);
    if (GetParam().realFileExists) {
        EXPECT_EQ(modeOf(realPath), 0640u);
    }
    for (const auto &[linkPath, linkText] : GetParam().links)
        EXPECT_EQ(linkTextOf(path(linkPath)), QString(linkText).replace("%1", dir.path()));
    const QStringList all = entries() + entriesOf(path("sub"));
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const QString &name) { return name.startsWith('.'); }))
        << "left behind: " << all.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SymbolicLink,
    ::testing::Values(LinkCase {"relative", {{"koltar.ini", "real.ini"}}, "real.ini", true},
                      LinkCase {"absolute", {{"koltar.ini", "%1/sub/real.ini"}}, "sub/real.ini", true},
                      LinkCase {"into a subdirectory", {{"koltar.ini", "sub/real.ini"}}, "sub/real.ini", true},
                      LinkCase {"chain relative to each link",
                                {{"koltar.ini", "sub/middle.ini"}, {"sub/middle.ini", "../real.ini"}},
                                "real.ini",
                                true},
                      LinkCase {"dangling", {{"koltar.ini", "sub/real.ini"}}, "sub/real.ini", false}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// Runs in a child process: with a file size limit, writing the temporary file fails with
// EFBIG as on a full disk.
void writeWithFileSizeLimit(const QString &path, const QByteArray &content)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(2);
    std::fputs(writeError(path, content).c_str(), stderr);
    std::_Exit(0);
}

TEST_F(SettingsFile, FullDiskKeepsTheOldFile)
{
    writeRaw(path(), oldContent);
    const QByteArray large(1024 * 1024, 'x');
    EXPECT_EXIT(writeWithFileSizeLimit(path(), large), ::testing::ExitedWithCode(0),
                "^Cannot write \".*/koltar.ini\": File too large$");
    EXPECT_EQ(readRaw(path()), oldContent);
    EXPECT_EQ(entries(), QStringList {"koltar.ini"});
}

} // namespace
