#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace koltar {

// How an element is laid out after its code: which of the data set and programme service
// numbers it carries, and either a fixed number of data bytes or a length byte before them.
struct UecpElementLayout {
    enum class Numbers { None, DataSet, DataSetAndService };
    Numbers numbers = Numbers::None;
    std::optional<int> dataBytes; // nothing: a length byte gives them
    const char *name = "";

    int numberBytes() const { return numbers == Numbers::None ? 0 : numbers == Numbers::DataSet ? 1 : 2; }
};

// The layout of every element code known; nothing for a code whose layout this program does
// not know (the acknowledgement's length depends on its answer code and is not in the table).
std::optional<UecpElementLayout> uecpElementLayout(quint8 code);

// "PTYN (0x3E)", or "element 0x21" for a code without a known layout.
QString uecpElementName(quint8 code);

} // namespace koltar
