#include "encoder/window/encoder_window.h"

#include "encoder/window/character_display.h"
#include "rds/ps_display.h"
#include "commands/rds_charset.h"
#include "encoder/core/state_json.h"
#include "encoder/core/transmitter.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace koltar::encoder {

namespace {

// Beside the panel on a 1366-pixel screen.
constexpr int widthBesideThePanel = 700;

// A long session must not grow the log without end.
constexpr int maxLogRows = 2000;

enum LogColumn { TimeColumn, ResultColumn, TextColumn, BytesColumn, MessageColumn };

// The received bytes as a receiver reads them, through the RDS character
// table; a byte the table lacks written out as \xNN.
QString visibleText(QByteArray bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    QString text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (inRdsCharset(byte))
            text += receiverSymbol(byte);
        else
            text += QStringLiteral("\\x%1").arg(int(byte), 2, 16, QChar(u'0'));
    }
    return text;
}

QString describedText(const QByteArray &bytes)
{
    const int flagged = countNotInRdsCharset(bytes);
    QString text = QStringLiteral("\"%1\", %2 bytes").arg(visibleText(bytes)).arg(bytes.size());
    if (flagged > 0)
        text += QStringLiteral(", %1 not in the RDS character set").arg(flagged);
    return text;
}

// Named so that scripts and tests can read what the window shows.
QLabel *valueLabel(const char *name)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

EncoderWindow::EncoderWindow(const EncoderWindowSetup &setup,
                             const Transmitter &transmitter, QWidget *parent)
    : QWidget(parent), m_transmitter(transmitter)
{
    setWindowTitle(QStringLiteral("KOLTAR virtual encoder - %1").arg(setup.portPath));

    QString portText = QStringLiteral("Port for the panel: <b>%1</b>").arg(setup.portPath);
    if (!setup.linkPath.isEmpty())
        portText += QStringLiteral(" (also as <b>%1</b>)").arg(setup.linkPath);
    portText += QStringLiteral(" &nbsp; 9600 8N1 &nbsp; EEPROM file: %1").arg(setup.eepromPath);
    auto *portLabel = new QLabel(portText);
    portLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    portLabel->setWordWrap(true);

    auto *top = new QHBoxLayout;
    top->addWidget(makeReceiverBox());
    top->addWidget(makeStationBox(), 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(portLabel);
    layout->addLayout(top);
    layout->addWidget(makeLogBox(), 1);

    connect(&transmitter, &Transmitter::frameChanged, this, &EncoderWindow::showFrame);
    showFrame(transmitter.frame());
    showState(transmitter.state());
    resize(widthBesideThePanel, 720);
}

QWidget *EncoderWindow::makeReceiverBox()
{
    auto *box = new QGroupBox(QStringLiteral("On air, as a receiver shows it"));
    m_psDisplay = new CharacterDisplay(int(rds::psBytes), 1, 28);
    m_psDisplay->setObjectName(QStringLiteral("psDisplay"));
    m_psMotion = new QLabel;
    m_radiotextDisplay = new CharacterDisplay(16, 4, 11);
    m_radiotextDisplay->setObjectName(QStringLiteral("radiotextDisplay"));
    auto *legend = new QLabel(QStringLiteral(
        "Every byte as receivers read it, through the RDS character set, in "
        "which the panel sends. Red: a byte the set lacks (receivers show a "
        "space). UTF-8, which the panel sends under [Device] Charset=UTF-8, "
        "goes on air byte for byte here: \"\u00e9\" shows as two symbols, as "
        "receivers show it from an encoder that does not convert UTF-8."));
    legend->setWordWrap(true);

    auto *layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("PS")));
    layout->addWidget(m_psDisplay);
    layout->addWidget(m_psMotion);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Radiotext")));
    layout->addWidget(m_radiotextDisplay);
    layout->addWidget(legend);
    layout->addStretch();
    box->setMaximumWidth(box->sizeHint().width());
    return box;
}

QWidget *EncoderWindow::makeStationBox()
{
    auto *box = new QGroupBox(QStringLiteral("Station data"));
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_psText = valueLabel("psText");
    m_radiotextText = valueLabel("radiotextText");
    m_pi = valueLabel("pi");
    m_programmeType = valueLabel("programmeType");
    m_decoderId = valueLabel("decoderId");
    m_flags = valueLabel("flags");
    m_alternativeFrequencies = valueLabel("alternativeFrequencies");
    m_clockTime = valueLabel("clockTime");
    form->addRow(QStringLiteral("PS"), m_psText);
    form->addRow(QStringLiteral("Radiotext"), m_radiotextText);
    form->addRow(QStringLiteral("PI"), m_pi);
    form->addRow(QStringLiteral("Programme type"), m_programmeType);
    form->addRow(QStringLiteral("DI"), m_decoderId);
    form->addRow(QStringLiteral("Flags"), m_flags);
    form->addRow(QStringLiteral("AF"), m_alternativeFrequencies);
    form->addRow(QStringLiteral("Clock time"), m_clockTime);
    return box;
}

QWidget *EncoderWindow::makeLogBox()
{
    auto *box = new QGroupBox(QStringLiteral("Received commands"));
    m_log = new QTableWidget(0, 5);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Result"),
                                      QStringLiteral("Text"), QStringLiteral("Bytes"),
                                      QStringLiteral("Decoded / reason")});
    m_log->verticalHeader()->hide();
    m_log->verticalHeader()->setDefaultSectionSize(m_log->fontMetrics().height() + 6);
    m_log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_log->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_log->setWordWrap(false);
    m_log->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_log->horizontalHeader()->setStretchLastSection(true);
    // Narrow enough for the decoded column to show at the window's smallest;
    // every cell has its whole text as a tooltip.
    m_log->setColumnWidth(TimeColumn, 90);
    m_log->setColumnWidth(ResultColumn, 45);
    m_log->setColumnWidth(TextColumn, 120);
    m_log->setColumnWidth(BytesColumn, 120);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(m_log);
    return box;
}

void EncoderWindow::addLogEntry(const LogEntry &entry)
{
    // An operator who has scrolled up to read is left there.
    const QScrollBar *scrollBar = m_log->verticalScrollBar();
    const bool followNewest = scrollBar->value() == scrollBar->maximum();
    if (m_log->rowCount() >= maxLogRows)
        m_log->removeRow(0);
    const int row = m_log->rowCount();
    m_log->insertRow(row);
    QString message = entry.message;
    if (!entry.notes.isEmpty())
        message += QStringLiteral(" - ") + entry.notes.join(QStringLiteral("; "));
    const QStringList cells = {
        entry.time.toString(QStringLiteral("HH:mm:ss.zzz")),
        entry.ok ? QStringLiteral("ok") : QStringLiteral("error"),
        visibleText(entry.bytes),
        hexBytes(entry.bytes),
        message,
    };
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]);
        if (!entry.ok)
            item->setForeground(QColor(0xb0, 0x10, 0x10));
        else if (!entry.notes.isEmpty())
            item->setForeground(QColor(0x90, 0x60, 0x00));
        m_log->setItem(row, column, item);
    }
    if (followNewest)
        m_log->scrollToBottom();
    showState(entry.state);
}

void EncoderWindow::showFrame(const QByteArray &frame)
{
    m_psDisplay->setBytes(frame);
    const StationState &state = m_transmitter.state();
    m_psMotion->setText(QStringLiteral("%1, %2 s per step - frame %3 of %4")
                            .arg(state.psStep == 1 ? QStringLiteral("scrolling (step 1)")
                                                   : QStringLiteral("pages (step 8)"))
                            .arg(rds::psPeriodMs(state.psSpeed) / 1000.0, 0, 'f', 1)
                            .arg(m_transmitter.frameIndex() + 1)
                            .arg(m_transmitter.frameCount()));
}

void EncoderWindow::showState(const StationState &state)
{
    m_radiotextDisplay->setBytes(state.radiotext.left(radiotextOnAirBytes));
    m_psText->setText(describedText(state.ps));
    m_radiotextText->setText(describedText(state.radiotext)
                             + QStringLiteral(", A/B flag %1").arg(state.radiotextAb ? 'B' : 'A'));
    m_pi->setText(piText(state.pi));
    m_programmeType->setText(QStringLiteral("%1 %2")
                                 .arg(state.programmeType)
                                 .arg(programmeTypeName(state.programmeType)));
    m_decoderId->setText(QStringLiteral("%1 %2 (DI bits %3)")
                             .arg(state.decoderId)
                             .arg(decoderIdName(state.decoderId))
                             .arg(decoderIdBits(state.decoderId), 4, 2, QChar(u'0')));
    m_flags->setText(QStringLiteral("TA %1   TP %2   MS %3")
                         .arg(state.trafficAnnouncement ? QStringLiteral("on") : QStringLiteral("off"))
                         .arg(state.trafficProgramme ? QStringLiteral("on") : QStringLiteral("off"))
                         .arg(state.music ? QStringLiteral("music") : QStringLiteral("speech")));
    if (state.alternativeFrequencies.isEmpty()) {
        m_alternativeFrequencies->setText(QStringLiteral("no list (code %1)")
                                              .arg(afNoListCode));
    } else {
        QStringList frequencies;
        for (int code : state.alternativeFrequencies)
            frequencies.append(frequencyText(code));
        m_alternativeFrequencies->setText(
            QStringLiteral("%1 MHz (count code %2; the first is the local frequency)")
                .arg(frequencies.join(QStringLiteral(", ")))
                .arg(afNoListCode + state.alternativeFrequencies.size()));
    }
    if (state.clock) {
        const rds::ClockTime time = rds::decodeClockBytes(*state.clock);
        m_clockTime->setText(QStringLiteral("%1 (MJD %2)").arg(time.text()).arg(time.mjd));
    } else {
        m_clockTime->setText(QStringLiteral("none received"));
    }
}

} // namespace koltar::encoder
#include "moc_encoder_window.cpp"
