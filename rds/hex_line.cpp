#include "rds/hex_line.h"

namespace koltar::rds {

namespace {

constexpr qsizetype digitsPerBlock = 4;
constexpr qsizetype groupLineSize = blocksPerGroup * (digitsPerBlock + 1) - 1;
const QByteArray lostBlock = QByteArrayLiteral("----");

QByteArray blockHex(std::uint16_t block)
{
    return QByteArray::number(block, 16).rightJustified(digitsPerBlock, '0').toUpper();
}

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// A block's four digits: its value, or no value for a lost one; false when neither.
bool parseBlock(QByteArrayView text, std::optional<std::uint16_t> &block)
{
    block.reset();
    if (text == lostBlock)
        return true;
    std::uint16_t value = 0;
    for (char c : text) {
        const std::optional<int> digit = hexDigit(c);
        if (!digit)
            return false;
        value = std::uint16_t((value << 4) | *digit);
    }
    block = value;
    return true;
}

} // namespace

QByteArray groupHexLine(const Group &group)
{
    return groupHexLine(receivedIntact(group));
}

QByteArray groupHexLine(const ReceivedGroup &group)
{
    QByteArray line;
    for (const std::optional<std::uint16_t> &block : group.blocks) {
        if (!line.isEmpty())
            line += ' ';
        line += block ? blockHex(*block) : lostBlock;
    }
    return line;
}

std::optional<ReceivedGroup> parseGroupHexLine(QByteArrayView line)
{
    const QByteArrayView text = line.trimmed();
    if (text.size() < groupLineSize)
        return std::nullopt;
    const QByteArrayView after = text.sliced(groupLineSize);
    if (!after.isEmpty() && ((after.front() != ' ' && after.front() != '\t')
                             || !after.trimmed().startsWith('@')))
        return std::nullopt;
    ReceivedGroup group;
    for (int i = 0; i < blocksPerGroup; ++i) {
        const qsizetype at = i * (digitsPerBlock + 1);
        if (i > 0 && text[at - 1] != ' ')
            return std::nullopt;
        if (!parseBlock(text.sliced(at, digitsPerBlock), group.blocks[i]))
            return std::nullopt;
    }
    group.offsetCPrime = group.blocks[1] && isVersionB(*group.blocks[1]);
    return group;
}

} // namespace koltar::rds
