#pragma once

#include <utility>

namespace koltar {

// The one owner of a file descriptor: closed when the owner goes, whatever way out is taken.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : m_descriptor(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_descriptor; }
    bool isValid() const { return m_descriptor >= 0; }
    explicit operator bool() const { return isValid(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_descriptor, -1); }
    // Closes the one held (if any) and holds `descriptor` instead.
    void reset(int descriptor = -1);
    // Closes now, so that a failure of the close itself can be reported: 0, or the errno.
    int close();

private:
    int m_descriptor = -1;
};

} // namespace koltar
