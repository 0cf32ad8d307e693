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

// A block's four digits: its value, or no value for a lost one; nothing when neither.
std::optional<std::optional<std::uint16_t>> parseBlock(QByteArrayView text)
{
    if (text == lostBlock)
        return std::optional<std::uint16_t>();
    std::uint16_t value = 0;
    for (char c : text) {
        const std::optional<int> digit = hexDigit(c);
        if (!digit)
            return std::nullopt;
        value = std::uint16_t((value << 4) | *digit);
    }
    return std::optional<std::uint16_t>(value);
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
        const auto block = parseBlock(text.sliced(at, digitsPerBlock));
        if (!block)
            return std::nullopt;
        group.blocks[i] = *block;
    }
    group.offsetCPrime = group.blocks[1] && isVersionB(*group.blocks[1]);
    return group;
}

} // namespace koltar::rds
