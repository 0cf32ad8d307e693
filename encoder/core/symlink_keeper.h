#pragma once

// A symbolic link with a stable name (for scripts) to the encoder's port,
// whose own name changes from run to run. Removed again on destruction,
// unless someone else has re-pointed it meanwhile.

#include <QString>

namespace koltar::encoder {

class SymlinkKeeper
{
public:
    // Throws std::runtime_error when the link cannot be made, or when `link`
    // names something that is not a symbolic link (it is never overwritten).
    SymlinkKeeper(const QString &link, const QString &target);
    ~SymlinkKeeper();
    SymlinkKeeper(const SymlinkKeeper &) = delete;
    SymlinkKeeper &operator=(const SymlinkKeeper &) = delete;

private:
    QString m_link;
    QString m_target;
};

} // namespace koltar::encoder
