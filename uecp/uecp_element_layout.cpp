#include "uecp/uecp_element_layout.h"

namespace koltar {

namespace {

using Numbers = UecpElementLayout::Numbers;

struct Entry {
    quint8 code;
    UecpElementLayout layout;
};

constexpr std::optional<int> length = std::nullopt;

// Codes whose layout public descriptions agree on. A code left out is read as unknown and
// ends the reading of its message field: skipping it by a guessed length could make the
// rest of its data read as elements.
const Entry entries[] = {
    {0x01, {Numbers::DataSetAndService, 2, "PI"}},
    {0x02, {Numbers::DataSetAndService, 8, "PS"}},
    {0x03, {Numbers::DataSetAndService, 1, "TA/TP"}},
    {0x04, {Numbers::DataSetAndService, 1, "DI"}},
    {0x05, {Numbers::DataSetAndService, 1, "MS"}},
    {0x06, {Numbers::DataSetAndService, 2, "PIN"}},
    {0x07, {Numbers::DataSetAndService, 1, "PTY"}},
    {0x09, {Numbers::None, 2, "RTC correction"}},
    {0x0A, {Numbers::DataSetAndService, length, "RT"}},
    {0x0B, {Numbers::DataSet, length, "PSN enable"}},
    {0x0D, {Numbers::None, 8, "RTC"}},
    {0x0E, {Numbers::None, 2, "RDS level"}},
    {0x13, {Numbers::DataSetAndService, length, "AF"}},
    {0x14, {Numbers::DataSetAndService, length, "EON-AF"}},
    {0x15, {Numbers::None, 2, "EON-TA control"}},
    {0x16, {Numbers::DataSet, length, "group sequence"}},
    {0x17, {Numbers::None, length, "request"}},
    {0x19, {Numbers::None, 1, "CT on/off"}},
    {0x1A, {Numbers::DataSet, 2, "slow labelling codes"}},
    {0x1C, {Numbers::None, 1, "data set select"}},
    {0x1E, {Numbers::None, 1, "RDS on/off"}},
    {0x22, {Numbers::None, 2, "RDS phase"}},
    {0x23, {Numbers::None, 3, "site address"}},
    {0x24, {Numbers::None, 6, "free format group"}},
    {0x25, {Numbers::None, 6, "in-house data"}},
    {0x26, {Numbers::None, length, "TDC"}},
    {0x27, {Numbers::None, 2, "encoder address"}},
    {0x28, {Numbers::DataSet, length, "make PSN list"}},
    {0x29, {Numbers::DataSet, length, "group variant code sequence"}},
    {0x2A, {Numbers::None, 2, "TA control"}},
    {0x2B, {Numbers::None, 5, "EWS"}},
    {0x2C, {Numbers::None, 1, "communication mode"}},
    {0x2D, {Numbers::None, length, "manufacturer's command"}},
    {0x2E, {Numbers::DataSetAndService, 2, "linkage information"}},
    {0x30, {Numbers::None, length, "TMC"}},
    {0x38, {Numbers::DataSet, length, "extended group sequence"}},
    {0x3A, {Numbers::None, 3, "encoder access right"}},
    {0x3B, {Numbers::None, 2, "port mode"}},
    {0x3C, {Numbers::None, 2, "port speed"}},
    {0x3D, {Numbers::None, 2, "port timeout"}},
    {0x3E, {Numbers::DataSetAndService, 8, "PTYN"}},
    {0x3F, {Numbers::DataSetAndService, 1, "EON elements enable"}},
    {0x40, {Numbers::None, 7, "ODA configuration"}},
    {0x41, {Numbers::DataSet, length, "ODA identification group usage"}},
    {0x42, {Numbers::None, 7, "ODA free format group"}},
    {0x43, {Numbers::None, length, "ODA relative priority"}},
    {0x44, {Numbers::None, 2, "ODA burst mode"}},
    {0x45, {Numbers::None, 4, "ODA spinning wheel"}},
    {0x46, {Numbers::None, length, "ODA data"}},
    {0x47, {Numbers::None, 4, "ODA data access right"}},
    {0x48, {Numbers::None, length, "DAB dynamic label command"}},
};

} // namespace

std::optional<UecpElementLayout> uecpElementLayout(quint8 code)
{
    for (const Entry &entry : entries) {
        if (entry.code == code)
            return entry.layout;
    }
    return std::nullopt;
}

QString uecpElementName(quint8 code)
{
    const QString hex = QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    if (code == 0x18)
        return QStringLiteral("acknowledgement (%1)").arg(hex);
    if (const auto layout = uecpElementLayout(code))
        return QStringLiteral("%1 (%2)").arg(QLatin1StringView(layout->name), hex);
    return QStringLiteral("element %1").arg(hex);
}

} // namespace koltar
