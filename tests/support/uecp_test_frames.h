#pragma once

// UECP frames and message elements written out byte by byte for the tests, from the frame
// and element layouts alone and apart from the program's own reader and writer: a test that
// builds its input with the code it checks proves nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <initializer_list>
#include <optional>
#include <vector>

namespace uecptest {

// Bytes from numbers, for lines written out in the tests.
QByteArray bytes(std::initializer_list<int> values);

// CRC-16 computed one bit at a time from its definition: generator x^16 + x^12 + x^5 + 1,
// register preset to all ones, bits taken most significant first, the result inverted.
quint16 crcBitByBit(QByteArrayView bytes);

// Each of 0xFD, 0xFE, 0xFF written as 0xFD and 0x00, 0x01 or 0x02.
QByteArray stuffed(QByteArrayView bytes);

struct Header {
    int site = 0;    // 0 to 1023
    int encoder = 0; // 0 to 63
    quint8 sequence = 0;
};

// The whole frame: 0xFE, then stuffed: the address (site in the top ten bits), the sequence
// counter, the message length, the message and the CRC high byte first, then 0xFF.
QByteArray frame(Header header, const QByteArray &message);
// The same with a length byte and a CRC of the test's choice, for frames that must be refused.
QByteArray frameWith(Header header, const QByteArray &message, quint8 length, quint16 crc);
// The unstuffed bytes from the address to the end of the message, as the CRC covers them.
QByteArray crcCovered(Header header, quint8 length, const QByteArray &message);

// One frame read back (from the gateway's answers): nothing unless it is one whole, well
// stuffed frame with a matching length and CRC.
struct ReadFrame {
    Header header;
    QByteArray message;
};
std::optional<ReadFrame> readFrame(QByteArrayView bytes);
// Every whole frame in a stream of bytes, in order; what is not a good frame is left out.
std::vector<ReadFrame> readFrames(QByteArrayView bytes);

// Message elements, each as its bytes in a message field. `dsn` and `psn` are the data set
// and programme service numbers of the elements that carry them.
QByteArray piElement(quint16 pi, quint8 dsn = 0, quint8 psn = 0);
QByteArray psElement(const QByteArray &eightBytes, quint8 dsn = 0, quint8 psn = 0);
QByteArray trafficElement(bool announcement, bool programme, quint8 dsn = 0, quint8 psn = 0);
QByteArray decoderIdElement(quint8 bits, quint8 dsn = 0, quint8 psn = 0);
QByteArray musicSpeechElement(bool music, quint8 dsn = 0, quint8 psn = 0);
QByteArray programmeTypeElement(quint8 type, quint8 dsn = 0, quint8 psn = 0);
struct RadiotextOptions {
    bool abFlag = false;
    int transmissions = 0; // 0 to 15
    int buffer = 0;        // the two buffer bits: 0 replace, 2 append
    quint8 dsn = 0;
    quint8 psn = 0;
};
// `text` as given: the test adds the 0x0D end mark where it wants one.
QByteArray radiotextElement(const QByteArray &text, RadiotextOptions options = {});
// A radiotext element of length 0: the buffer emptied.
QByteArray radiotextFlushElement(quint8 dsn = 0, quint8 psn = 0);
// An AF element: two bytes of list location (zero), then `onAir`, the list's bytes as receivers
// get them (count code 224 + n, frequency codes, filler 205).
QByteArray afElement(const QByteArray &onAir, quint8 dsn = 0, quint8 psn = 0);
struct Clock {
    int year = 2024; // 2000 to 2099
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int centisecond = 0;
    int offsetHalfHours = 0; // signed
};
QByteArray realTimeClockElement(Clock clock);
QByteArray clockTimeOnOffElement(bool on);
QByteArray dataSetSelectElement(quint8 dataSet);
QByteArray communicationModeElement(quint8 mode);
// A request for element `code`: its bytes after the length (the code, then DSN and PSN where
// the asked element has them).
QByteArray requestElement(const QByteArray &asked);
// An acknowledgement: the code, and the sequence counter after every code but 0.
QByteArray acknowledgementElement(quint8 code, quint8 sequence = 0);

} // namespace uecptest
