/*
 * Brings a record up to date with one command as it was sent. The bytes are parsed back into a
 * command, and a visitor then sets the matching field with the time of sending. Because it works
 * from the bytes, the caller need not say which field a command concerns. A recall of memory
 * instead marks fields as no longer known.
 */
#include "link/sent_record_update.h"

#include "commands/command_parser.h"
#include "commands/command_values.h"

namespace koltar {

namespace {

template <typename T>
void set(std::optional<SentValue<T>> &field, T value, const QDateTime &sentAt)
{
    // The heard flag is left at its default of false, so a sent value replaces one taken from the
    // air and clears that mark.
    field = SentValue<T> {std::move(value), sentAt, true};
}

template <typename T>
void forget(std::optional<SentValue<T>> &field)
{
    // The old value and its time are kept, and a field that was not set stays so.
    if (field)
        field->known = false;
}

// Holds references only, so it must not outlive the call that makes it.
struct Apply {
    SentRecord &record;
    const QDateTime &sentAt;

    void operator()(const SetPs &c) const
    {
        // The speed and the form stay until a DS changes them.
        SentPs ps = record.ps ? record.ps->value : SentPs {};
        ps.text = c.text;
        set(record.ps, ps, sentAt);
    }
    void operator()(const SetPsTiming &c) const
    {
        SentPs ps = record.ps ? record.ps->value : SentPs {};
        ps.speed = c.speed;
        ps.step = c.step;
        // The text stays what it was: sent, unknown, or heard.
        const bool known = !record.ps || record.ps->known;
        // Both flags are read before set() resets them to known and not heard: new timing after a
        // recall must not make the old text count as known.
        const bool heard = record.ps && record.ps->heard;
        set(record.ps, ps, sentAt);
        record.ps->known = known;
        record.ps->heard = heard;
    }
    void operator()(const SetRadiotext &c) const { set(record.radiotext, c.text, sentAt); }
    void operator()(const SetPi &c) const { set(record.pi, c.code, sentAt); }
    void operator()(const SetProgrammeType &c) const { set(record.programmeType, c.code, sentAt); }
    void operator()(const SetDecoderId &c) const { set(record.decoderId, decoderIdBits(c.choice), sentAt); }
    void operator()(const SetFlag &c) const
    {
        switch (c.flag) {
        case Flag::TrafficAnnouncement:
            set(record.trafficAnnouncement, c.on, sentAt);
            break;
        case Flag::TrafficProgramme:
            set(record.trafficProgramme, c.on, sentAt);
            break;
        case Flag::MusicSpeech:
            set(record.music, c.on, sentAt);
            break;
        }
    }
    void operator()(const SetAlternativeFrequencies &c) const { set(record.alternativeFrequencies, c.codes, sentAt); }
    // Local time goes with no offset; UTC with the zone's.
    void operator()(const SetClock &c) const
    {
        set(record.clock, SentClock {decodeClockBytes(c.bytes).offsetHalfHours != 0}, sentAt);
    }
    void operator()(const StoreMemory &) const {}
    // The clock is not among the fields forgotten, so it keeps its last value and flags.
    void operator()(const RecallMemory &) const
    {
        forget(record.pi);
        forget(record.programmeType);
        forget(record.decoderId);
        forget(record.trafficAnnouncement);
        forget(record.trafficProgramme);
        forget(record.music);
        forget(record.ps);
        forget(record.radiotext);
        forget(record.alternativeFrequencies);
    }
};

} // namespace

void applySentCommand(SentRecord &record, const QByteArray &command, const QDateTime &sentAt)
{
    // Only one carriage return is taken off the end, and a command without one is parsed as it is.
    const ParseResult parsed = parseCommandLine(command.endsWith('\r') ? command.chopped(1) : command);
    // A command that does not parse leaves the record as it was, and the caller is not told.
    if (parsed.command)
        std::visit(Apply {record, sentAt}, *parsed.command);
}

} // namespace koltar
