#pragma once

// What may be planted at a file's path before a program writes it: a link to a file of someone
// else's, to no file yet, or a second name of such a file. A program that writes its own file
// replaces what was planted and never writes through it.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

struct PlantedLink {
    const char *planted;
    bool targetExists;
    int (*plant)(const char *target, const char *path);
};

inline const PlantedLink plantedLinks[] = {
    {"a symbolic link to a file", true, ::symlink},
    {"a symbolic link to no file yet", false, ::symlink},
    {"a hard link to a file", true, ::link},
};

class PlantedAt
{
public:
    // Plants `link` at `path`, its target "precious" in `folder`, made when the link wants one.
    PlantedAt(const PlantedLink &link, const QString &folder, QString path)
        : m_link(link), m_target(folder + QStringLiteral("/precious")), m_path(std::move(path))
    {
        if (link.targetExists) {
            QFile file(m_target);
            if (file.open(QIODevice::WriteOnly))
                file.write(precious);
            // Readable by all: a writer that went through it would keep that mode.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        m_planted = link.plant(QFile::encodeName(m_target).constData(), QFile::encodeName(m_path).constData()) == 0;
    }

    bool planted() const { return m_planted; }

    // After the write: the target as it was, the path a file of its own with one name.
    void expectReplacedNotFollowed() const
    {
        QFile target(m_target);
        EXPECT_EQ(target.open(QIODevice::ReadOnly) ? target.readAll() : QByteArray("(none)"),
                  m_link.targetExists ? precious : QByteArray("(none)"));
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(m_path).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 1u);
    }

    // The mode of what is at the path now.
    mode_t mode() const
    {
        struct stat status {};
        return ::lstat(QFile::encodeName(m_path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
    }

private:
    inline static const QByteArray precious = "the test's own file\n";
    PlantedLink m_link;
    QString m_target;
    QString m_path;
    bool m_planted = false;
};
