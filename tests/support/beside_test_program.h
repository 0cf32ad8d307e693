#pragma once

// A program of the build or a file of the tree, given by its path from the running test
// program's folder, as koltar_test_paths() in tests/CMakeLists.txt defines it: no compile
// line then holds the folder the tree is in, and a compiler cache serves a clone anywhere.

#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString besideTestProgram(const char *relativePath)
{
    const QFileInfo self(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return QDir::cleanPath(self.absolutePath() + u'/' + QString::fromUtf8(relativePath));
}
