#pragma once

// The virtual encoder's window: the PS and radiotext as a receiver shows
// them, the decoded station data, and the log of received commands.

#include "encoder/core/log_entry.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace koltar::encoder {

class CharacterDisplay;
class Transmitter;

struct EncoderWindowSetup {
    QString portPath;
    QString linkPath; // empty without a link
    QString eepromPath;
};

class EncoderWindow : public QWidget
{
    Q_OBJECT

public:
    EncoderWindow(const EncoderWindowSetup &setup, const Transmitter &transmitter,
                  QWidget *parent = nullptr);

public slots:
    void addLogEntry(const koltar::encoder::LogEntry &entry);

private:
    void showFrame(const QByteArray &frame);
    void showState(const StationState &state);
    QWidget *makeReceiverBox();
    QWidget *makeStationBox();
    QWidget *makeLogBox();

    const Transmitter &m_transmitter;
    CharacterDisplay *m_psDisplay = nullptr;
    QLabel *m_psMotion = nullptr;
    CharacterDisplay *m_radiotextDisplay = nullptr;
    QLabel *m_psText = nullptr;
    QLabel *m_radiotextText = nullptr;
    QLabel *m_pi = nullptr;
    QLabel *m_programmeType = nullptr;
    QLabel *m_decoderId = nullptr;
    QLabel *m_flags = nullptr;
    QLabel *m_alternativeFrequencies = nullptr;
    QLabel *m_clockTime = nullptr;
    QTableWidget *m_log = nullptr;
};

} // namespace koltar::encoder
