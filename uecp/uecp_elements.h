#pragma once

#include "uecp/uecp_response.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace koltar {

namespace uecp {

// The element codes this program reads as more than their code.
enum class Code : quint8 {
    Pi = 0x01,
    Ps = 0x02,
    TrafficFlags = 0x03,
    DecoderId = 0x04,
    MusicSpeech = 0x05,
    ProgrammeType = 0x07,
    Radiotext = 0x0A,
    RealTimeClock = 0x0D,
    AlternativeFrequencies = 0x13,
    Request = 0x17,
    Acknowledgement = 0x18,
    ClockTimeOnOff = 0x19,
    DataSetSelect = 0x1C,
    CommunicationMode = 0x2C,
};

// Which data set and which programme service of it an element is for.
struct Service {
    quint8 dataSet = 0;
    quint8 programmeService = 0;
    friend bool operator==(const Service &, const Service &) = default;
};

struct Pi {
    Service service;
    quint16 code = 0;
    friend bool operator==(const Pi &, const Pi &) = default;
};

// Eight bytes of the RDS character set, as carried.
struct Ps {
    Service service;
    QByteArray name;
    friend bool operator==(const Ps &, const Ps &) = default;
};

struct TrafficFlags {
    Service service;
    bool announcement = false;
    bool programme = false;
    friend bool operator==(const TrafficFlags &, const TrafficFlags &) = default;
};

// The four decoder identification bits: stereo (bit 0), artificial head (1), compressed (2),
// dynamic PTY (3).
struct DecoderId {
    Service service;
    quint8 bits = 0;
    friend bool operator==(const DecoderId &, const DecoderId &) = default;
};

struct MusicSpeech {
    Service service;
    bool music = false;
    friend bool operator==(const MusicSpeech &, const MusicSpeech &) = default;
};

struct ProgrammeType {
    Service service;
    quint8 type = 0;
    friend bool operator==(const ProgrammeType &, const ProgrammeType &) = default;
};

// What the radiotext buffer does with a new text.
enum class RadiotextBuffer : quint8 {
    Replace = 0, // the buffer is emptied and holds this text alone
    Append = 2,  // the text joins those the buffer holds, sent in turn
};

struct Radiotext {
    Service service;
    // A length of 0, or of 1 (the configuration alone): the buffer is emptied, no text.
    bool flush = false;
    bool abFlag = false;
    // How often the text is sent before the next in the buffer; 0 for without end.
    quint8 transmissions = 0;
    RadiotextBuffer buffer = RadiotextBuffer::Replace;
    // Up to 64 bytes of the RDS character set as carried, a 0x0D ending the text where it is
    // shorter (bytes after it are carried too, and are no part of the text).
    QByteArray text;
    friend bool operator==(const Radiotext &, const Radiotext &) = default;
};

// The radiotext as receivers show it: its bytes up to the end mark (0x0D).
QByteArrayView radiotextShown(const Radiotext &radiotext);

// An AF element as carried: where the list goes in the encoder's AF memory, and the list's
// bytes as receivers get them (methodAList reads them).
struct AlternativeFrequencies {
    Service service;
    quint16 location = 0;
    QByteArray list;
    friend bool operator==(const AlternativeFrequencies &, const AlternativeFrequencies &) = default;
};

// The date and time in UTC with the local offset, as the station's clock says.
struct RealTimeClock {
    int year = 2000; // 2000 to 2099: the element carries the year of the century
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int centisecond = 0;
    int offsetHalfHours = 0; // signed
    friend bool operator==(const RealTimeClock &, const RealTimeClock &) = default;
};

// Whether the encoder sends the clock time (group 4A) each minute.
struct ClockTimeOnOff {
    bool on = false;
    friend bool operator==(const ClockTimeOnOff &, const ClockTimeOnOff &) = default;
};

struct DataSetSelect {
    quint8 dataSet = 0;
    friend bool operator==(const DataSetSelect &, const DataSetSelect &) = default;
};

enum class CommunicationModeKind : quint8 {
    Unidirectional = 0,
    Requested = 1,   // bi-directional, answers when asked for them
    Spontaneous = 2, // bi-directional, every frame answered
};

struct CommunicationMode {
    CommunicationModeKind mode = CommunicationModeKind::Unidirectional;
    friend bool operator==(const CommunicationMode &, const CommunicationMode &) = default;
};

// A request for the value of an element: its code, its data set number and programme service
// number where that element has them and the request carries them, and whatever else it
// carried.
struct Request {
    quint8 elementCode = 0;
    std::optional<quint8> dataSet;
    std::optional<quint8> programmeService;
    QByteArray rest;
    friend bool operator==(const Request &, const Request &) = default;
};

struct Acknowledgement {
    UecpResponse code = UecpResponse::Ok;
    quint8 sequence = 0; // sent with every code but OK
    friend bool operator==(const Acknowledgement &, const Acknowledgement &) = default;
};

// An element these encoders cannot carry, or one this program does not know: its code, and
// how long it was where its layout says so (the elements after it are then read too).
struct Unsupported {
    quint8 elementCode = 0;
    std::optional<int> length;
    friend bool operator==(const Unsupported &, const Unsupported &) = default;
};

} // namespace uecp

using UecpElement = std::variant<uecp::Pi, uecp::Ps, uecp::TrafficFlags, uecp::DecoderId, uecp::MusicSpeech,
                                 uecp::ProgrammeType, uecp::Radiotext, uecp::AlternativeFrequencies,
                                 uecp::RealTimeClock, uecp::ClockTimeOnOff, uecp::DataSetSelect,
                                 uecp::CommunicationMode, uecp::Request, uecp::Acknowledgement,
                                 uecp::Unsupported>;

// The elements of a message field could not all be read: the code to answer with, the code
// of the element at fault and why. Nothing of the field is taken then.
struct UecpElementsRefused {
    UecpResponse code = UecpResponse::Ok;
    int elementCode = 0;
    QString why;
};

using UecpElementsRead = std::variant<std::vector<UecpElement>, UecpElementsRefused>;

// The elements of a message field, in order. An element of unknown layout ends the reading
// there: it is the last one read, as Unsupported without a length. Refused: an element that
// runs past the field or whose length byte is wrong for it (a message element length error),
// and one whose bytes hold no value of it (a parameter out of range: a PTY above 31, a date
// that does not exist, a reserved radiotext buffer mode).
UecpElementsRead readElements(QByteArrayView message);

// An AF list of method A (count code 224 + n, then the n frequencies, filler 205 where the
// count is even, as receivers get it) read for an encoder that takes FM frequencies only: the
// frequency codes (1 to 204) in order, or what keeps the list from being one (an LF/MF
// frequency, a second count code as method B lists have, a count the codes do not match, a
// code that is no frequency). An empty list, or one of count code 224 alone, holds none.
struct AfList {
    std::vector<int> codes;
    std::optional<QString> fault;
};
AfList methodAList(QByteArrayView list);

// The element's bytes in a message field: for answers (acknowledgements, answers to
// requests). An Unsupported element has no bytes of its own and gives none.
QByteArray elementBytes(const UecpElement &element);

// The element's code.
quint8 elementCode(const UecpElement &element);

} // namespace koltar
