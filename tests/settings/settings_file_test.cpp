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
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    EXPECT_EQ(readError(path()), "Cannot read \"" + path().toStdString() + "\": a folder, not a regular file");

    // A pipe would block a plain open until someone writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.ini")).constData(), 0644), 0);
    EXPECT_EQ(readError(path("pipe.ini")), "Cannot read \"" + path("pipe.ini").toStdString() + "\": a FIFO, not a regular file");
}

// A settings file is a few kilobytes: anything over 1 MiB is refused before it is read, and a
// file that holds more than its size says (a /proc file says 0) when it passes the bound.
TEST_F(SettingsFile, OverOneMebibyteIsRefused)
{
    QFile exact(path("exact.ini"));
    ASSERT_TRUE(exact.open(QIODevice::WriteOnly) && exact.resize(maxSettingsFileBytes));
    EXPECT_EQ(readSettingsFile(exact.fileName())->size(), maxSettingsFileBytes);

    const auto refusal = [](const QString &file) {
        return "Cannot read \"" + file.toStdString() + "\": larger than the 1 MiB a settings file may hold";
    };
    for (const qint64 size : {maxSettingsFileBytes + 1, qint64(1) << 30}) {
        QFile large(path());
        ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(size)); // sparse: nothing written
        large.close();
        EXPECT_EQ(readError(path()), refusal(path())) << size;
    }
    // Eight bytes for every page of this process's address space.
    EXPECT_EQ(readError("/proc/self/pagemap"), refusal("/proc/self/pagemap"));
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

struct FileStatus {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

FileStatus statusOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {status.st_ino, status.st_uid, status.st_gid, mode_t(status.st_mode & 07777)};
}

void changeOwner(const QString &path, uid_t owner, gid_t group)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0) << path.toStdString();
}

void changeMode(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

constexpr uid_t nobody = 65534;

// Who runs a save: always a child process, so that its user and its limits stay its own.
enum class Saver {
    Root,
    Nobody,              // an unprivileged user, uid and gid 65534
    WithFileSizeLimit,   // writes past 4096 bytes fail with EFBIG, as on a full disk
};

// The save's error text, "no error", or why the child could not run it.
std::string saveInChild(Saver saver, const QString &path, const QByteArray &content)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (saver == Saver::Nobody && (::setresgid(nobody, nobody, nobody) != 0 || ::setgroups(0, nullptr) != 0 ||
                                       ::setresuid(nobody, nobody, nobody) != 0))
            std::_Exit(2);
        if (saver == Saver::WithFileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                std::_Exit(2);
        }
        const std::string error = writeError(path, content);
        const bool sent = ::write(channel[1], error.data(), error.size()) == ssize_t(error.size());
        std::_Exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string error;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child could not save (status " + std::to_string(status) + ")";
    return error;
}

struct FileSystemCase {
    const char *name;
    // Makes koltar.ini (holding oldContent) and its surroundings in the directory.
    std::function<void(const QString &directory)> setUp;
    Saver saver;
    QByteArray content;      // what the save writes
    std::string reason;      // of the failure; empty when the save succeeds
    QByteArray expected;     // koltar.ini afterwards, and every name in `sameFile`
    QStringList sameFile;    // other names of koltar.ini, holding the same bytes afterwards
    bool keepsInode;         // rewritten in place rather than replaced
    std::optional<std::pair<uid_t, gid_t>> owner;
    mode_t mode;
};

void PrintTo(const FileSystemCase &c, std::ostream *os) { *os << c.name; }

class FileSystemSetUp : public SettingsFile, public ::testing::WithParamInterface<FileSystemCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give files away and to run a save as another user";
        // So that a save run as another user can reach the file.
        changeMode(dir.path(), 0755);
    }
    void TearDown() override { changeMode(dir.path(), 0755); }
};

TEST_P(FileSystemSetUp, LeavesTheExpectedBytesOwnerAndInode)
{
    const FileSystemCase &c = GetParam();
    c.setUp(dir.path());
    const FileStatus before = statusOf(path());
    const QStringList entriesBefore = entries();

    const std::string error = saveInChild(c.saver, path(), c.content);

    const FileStatus after = statusOf(path());
    EXPECT_EQ(error, c.reason.empty() ? "no error" : "Cannot write \"" + path().toStdString() + "\": " + c.reason);
    EXPECT_EQ(readRaw(path()), c.expected);
    for (const QString &name : c.sameFile) {
        EXPECT_EQ(readRaw(path(name)), c.expected) << name.toStdString();
        EXPECT_EQ(statusOf(path(name)).inode, after.inode) << name.toStdString() << " is no link any more";
    }
    EXPECT_EQ(after.inode == before.inode, c.keepsInode);
    if (c.owner) {
        EXPECT_EQ(after.owner, c.owner->first);
        EXPECT_EQ(after.group, c.owner->second);
    }
    EXPECT_EQ(after.mode, c.mode);
    EXPECT_EQ(entries(), entriesBefore) << "a temporary file was left behind";
}

void plainFile(const QString &d, mode_t mode)
{
    writeRaw(d + "/koltar.ini", oldContent);
    changeMode(d + "/koltar.ini", mode);
}

const QByteArray largeContent = "[PS]\r\nText=" + QByteArray(64 * 1024, 'x') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Settings, FileSystemSetUp,
    ::testing::Values(
        FileSystemCase {"ordinary file: replaced", [](const QString &d) { plainFile(d, 0640); }, Saver::Root,
                        newContent, "", newContent, {}, false, std::pair(0u, 0u), 0640},
        FileSystemCase {"read-only folder, writable file", [](const QString &d) {
                            plainFile(d, 0644);
                            changeMode(d, 0555);
                        },
                        Saver::Root, newContent, "", newContent, {}, true, std::pair(0u, 0u), 0644},
        FileSystemCase {"folder the user may not write, the user's own file", [](const QString &d) {
                            plainFile(d, 0644);
                            changeOwner(d + "/koltar.ini", nobody, nobody);
                        },
                        Saver::Nobody, newContent, "", newContent, {}, true, std::pair(nobody, nobody), 0644},
        FileSystemCase {"read-only folder, a file anyone may write", [](const QString &d) {
                            plainFile(d, 0666);
                            changeMode(d, 0555);
                        },
                        Saver::Nobody, newContent, "", newContent, {}, true, std::pair(0u, 0u), 0666},
        FileSystemCase {"a file the user may not write", [](const QString &d) {
                            plainFile(d, 0644);
                            changeMode(d, 0777);
                        },
                        Saver::Nobody, newContent, "Permission denied", oldContent, {}, true, std::pair(0u, 0u),
                        0644},
        FileSystemCase {"second hard link", [](const QString &d) {
                            plainFile(d, 0600);
                            ASSERT_EQ(::link(QFile::encodeName(d + "/koltar.ini").constData(),
                                             QFile::encodeName(d + "/other.ini").constData()), 0);
                        },
                        Saver::Root, newContent, "", newContent, {"other.ini"}, true, std::pair(0u, 0u), 0600},
        FileSystemCase {"another owner, saved by root", [](const QString &d) {
                            plainFile(d, 0640);
                            changeOwner(d + "/koltar.ini", 1234, 5678);
                        },
                        Saver::Root, newContent, "", newContent, {}, false, std::pair(1234u, 5678u), 0640},
        FileSystemCase {"another owner with set-group bit, saved by root", [](const QString &d) {
                            plainFile(d, 02660);
                            changeOwner(d + "/koltar.ini", nobody, 5678);
                            changeMode(d + "/koltar.ini", 02660);
                        },
                        Saver::Root, newContent, "", newContent, {}, false, std::pair(nobody, 5678u), 02660},
        FileSystemCase {"full disk: replaced file stays old", [](const QString &d) { plainFile(d, 0644); },
                        Saver::WithFileSizeLimit, largeContent, "File too large", oldContent, {}, true,
                        std::pair(0u, 0u), 0644},
        FileSystemCase {"full disk, second hard link: old bytes put back", [](const QString &d) {
                            plainFile(d, 0644);
                            ASSERT_EQ(::link(QFile::encodeName(d + "/koltar.ini").constData(),
                                             QFile::encodeName(d + "/other.ini").constData()), 0);
                        },
                        Saver::WithFileSizeLimit, largeContent, "File too large", oldContent, {"other.ini"}, true,
                        std::pair(0u, 0u), 0644},
        FileSystemCase {"full disk, read-only folder: old bytes put back", [](const QString &d) {
                            plainFile(d, 0644);
                            changeMode(d, 0555);
                        },
                        Saver::WithFileSizeLimit, largeContent, "File too large", oldContent, {}, true,
                        std::pair(0u, 0u), 0644}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(SettingsFile, ReadOnlyFolderWithoutTheFileThrowsAndMakesNothing)
{
    changeMode(dir.path(), 0555);
    EXPECT_EQ(writeError(path(), newContent),
              "Cannot write \"" + path().toStdString() + "\": the directory is read-only");
    changeMode(dir.path(), 0700);
    EXPECT_EQ(entries(), QStringList {});
}

TEST_F(SettingsFile, NextSaveRemovesOnlyTheLeftoversOfItsOwnInterruptedSaves)
{
    writeRaw(path(), oldContent);
    const QStringList others {".koltar.ini.bak", ".koltar.ini.abc", ".koltar.ini.abcd12345", ".koltar.ini.ABCD1234",
                              ".other.ini.abcd1234", "koltar.ini.abcd1234", ".koltar.ini.running1"};
    for (const QString &name : others + QStringList {".koltar.ini.abcd1234", ".koltar.ini.zz00zz00"})
        writeRaw(path(name), "leftover");
    // The temporary file of a save that is still running holds its lock.
    QFile running(path(".koltar.ini.running1"));
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(running.handle(), LOCK_EX), 0);

    writeSettingsFile(path(), newContent);

    QStringList expected = others + QStringList {"koltar.ini"};
    expected.sort();
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(readRaw(path()), newContent);
}

// Two panels closing at once: each save's cleaning must leave the other's running save alone.
TEST_F(SettingsFile, SavesRunningAtOnceAllSucceed)
{
    const QByteArray content = "[RT]\r\nText=" + QByteArray(64 * 1024, 'c') + "\r\n";
    const auto saveMany = [&] {
        for (int i = 0; i < 150; ++i) {
            const std::string error = writeError(path(), content);
            if (error != "no error") {
                std::fputs(error.c_str(), stderr);
                std::_Exit(1);
            }
        }
        std::_Exit(0);
    };
    pid_t children[2];
    for (pid_t &child : children) {
        child = ::fork();
        if (child == 0)
            saveMany();
        ASSERT_GT(child, 0);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed, status " << status;
    }
    EXPECT_EQ(readRaw(path()), content);
    EXPECT_EQ(entries(), QStringList {"koltar.ini"});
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
