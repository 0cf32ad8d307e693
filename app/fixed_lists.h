#pragma once

// The window's fixed lists, in code order: an entry's index is what the
// senders send, its text is only shown and stored.

#include <QString>
#include <QStringList>

QStringList programmeTypeEntries();
QStringList psSpeedEntries();
QStringList decoderIdEntries();
QStringList encoderModelEntries();
QStringList afCountEntries();
// 205 frequencies from 87.5 to 107.9 MHz written with `decimalPoint`, then "N/A".
QStringList frequencyEntries(const QString &decimalPoint);

constexpr int frequencyNotAvailableIndex = 205;
