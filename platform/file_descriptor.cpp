#include "platform/file_descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace koltar {

void FileDescriptor::reset(int descriptor)
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

int FileDescriptor::close()
{
    if (m_descriptor < 0)
        return 0;
    // Linux releases the descriptor even when close fails: it is never closed twice.
    const int result = ::close(std::exchange(m_descriptor, -1));
    return result == 0 ? 0 : errno;
}

} // namespace koltar
