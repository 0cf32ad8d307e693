/*
 * A SymlinkKeeper creates its link when constructed and removes it when destroyed; these tests fix
 * what it may replace or remove on the way. Where removal matters, the keeper lives in an inner
 * block, so its destructor has run before the check.
 */
#include "encoder/core/symlink_keeper.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using koltar::encoder::SymlinkKeeper;

class SymlinkKeeperTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString link = folder.filePath("encoder-port");
    // No test creates the target: a symbolic link can point to nothing and still be read.
    QString target = folder.filePath("target");
};

TEST_F(SymlinkKeeperTest, LinkLivesAsLongAsTheKeeper)
{
    {
        SymlinkKeeper keeper(link, target);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    }
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(SymlinkKeeperTest, LinkLeftBehindByAnEarlierRunIsReplaced)
{
    // This link dangles, so a plain existence check, which follows links, would not see it.
    ASSERT_TRUE(QFile::link(folder.filePath("gone"), link));
    SymlinkKeeper keeper(link, target);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
}

TEST_F(SymlinkKeeperTest, NeverOverwritesAFile)
{
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    EXPECT_THROW(SymlinkKeeper(link, target), std::runtime_error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

TEST_F(SymlinkKeeperTest, LinkRepointedByOthersIsLeftAlone)
{
    const QString other = folder.filePath("other");
    {
        SymlinkKeeper keeper(link, target);
        // Swapped behind the keeper's back: its destructor must notice that the link no longer
        // points to its target.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(other, link));
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), other);
}

TEST_F(SymlinkKeeperTest, FolderThatDoesNotExistIsAnError)
{
    EXPECT_THROW(SymlinkKeeper(folder.filePath("missing/port"), target), std::runtime_error);
}

} // namespace
