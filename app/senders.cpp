// The handlers that send station data, flags, memory commands, the PS, the AF
// list and the clock time, each in one send cycle.

#include "app/typing_limited_edit.h"
#include "app/unit1.h"
#include "app/value_notes.h"
#include "commands/command_texts.h"
#include "commands/ps_cycle.h"
#include "commands/rds_charset.h"
#include "commands/station_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

using namespace koltar;

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// A list whose text matched no entry sends -1 in `sent`.
std::optional<QString> unmatched(const QComboBox *list, const char *item, const char *kind,
                                 const QString &sent)
{
    // The index is -1 when the list's text is no entry of it, and that -1 is what the command
    // builders are given.
    if (list->currentIndex() >= 0)
        return std::nullopt;
    return unmatchedEntryNote(QString::fromLatin1(item), list->currentText(),
                              QString::fromLatin1(kind), sent);
}

QString withoutReturn(const QByteArray &command)
{
    // For a note's wording: cuts the command's last byte, its closing return, so the command must
    // not be empty.
    return QString::fromLatin1(command.chopped(1));
}

} // namespace

// Texts as the encoder gets them, in one item's send, with one note for the send line on
// what receivers will not show as typed.
std::vector<QByteArray> TForm1::stationTexts(const char *item, const QStringList &texts)
{
    // Gets one element for each text, in the same order; callers rely on this when they take
    // front() or copy the result into an array.
    std::vector<QByteArray> bytes;
    if (m_device.textBytes == TextBytes::Utf8) {
        for (const QString &text : texts)
            bytes.push_back(utf8(text));
        // The texts are joined so that ten pages give one note, not ten.
        noteForSendLine(charsetNote(QString::fromLatin1(item), texts.join(QString())));
        return bytes;
    }
    std::vector<RdsReplacement> replacements;
    for (const QString &text : texts) {
        const EncodedText encoded = encodeText(text, TextBytes::RdsCharset);
        bytes.push_back(encoded.bytes);
        // Gathered over all texts before the note is made, for the same single note.
        addReplacements(replacements, encoded.replacements);
    }
    noteForSendLine(replacementNote(QString::fromLatin1(item), replacements));
    return bytes;
}

// Station data, flags and memory -----------------------------------------------

void TForm1::Button_Send_PIClick()
{
    // The lambda runs while the cycle is being planned; a note added before sendOneCommand would
    // find no plan and be dropped.
    sendOneCommand([this] {
        const QByteArray command = piCommand(utf8(Edit_PI->text()));
        // Compares the built commands, not the typed text, so that every input that piCommand
        // turns into the same bytes as "0" gets the note.
        if (command == piCommand("0"))
            noteForSendLine(QStringLiteral("PI: 0000 is no station's code; receivers show nothing under it"));
        return command;
    });
}

void TForm1::Button_Send_PTClick()
{
    sendOneCommand([this] {
        // ComboBox_PI holds the programme types, not the PI code, which is typed in Edit_PI.
        const QByteArray command = ptCommand(ComboBox_PI->currentIndex());
        noteForSendLine(unmatched(ComboBox_PI, "PT", "programme type", withoutReturn(command)));
        return command;
    });
}

void TForm1::Button_Send_DIClick()
{
    sendOneCommand([this] {
        const QByteArray command = diCommand(ComboBox_DI->currentIndex());
        noteForSendLine(unmatched(ComboBox_DI, "DI", "decoder identification", withoutReturn(command)));
        return command;
    });
}

void TForm1::Button_Send_RTClick()
{
    sendOneCommand([this] { return rtCommand(stationTexts("RT", {Edit_RT->text()}).front()); });
}

void TForm1::sendFlag(const char *letters, const QCheckBox *box)
{
    // The tick is read while the command is built, so the command carries the box's new state.
    sendOneCommand([=] { return flagCommand(letters, box->isChecked()); });
}

void TForm1::CheckBox_TAChange()
{
    sendFlag("TA", CheckBox_TA);
}

void TForm1::CheckBox_TPChange()
{
    sendFlag("TP", CheckBox_TP);
}

void TForm1::CheckBox_MSChange()
{
    sendFlag("MS", CheckBox_MS);
}

void TForm1::Button_Memory_StoreClick()
{
    // Asked before a cycle is planned, so a refusal sends nothing and leaves no entry in the send
    // line.
    if (!m_environment.confirm(
            this, QStringLiteral("Confirm to SdpoSerial1.WriteData into RDS EEPROM memory")))
        return;
    sendOneCommand(storeMemoryCommand);
}

void TForm1::Button_Memory_RecallClick()
{
    sendOneCommand(recallMemoryCommand);
}

// Programme service name -------------------------------------------------------

void TForm1::Button_Send_PSClick()
{
    // Plans the cycle itself instead of using sendOneCommand, because psCycle can turn one PS
    // command into several timed writes.
    planSendCycle([this] {
        OpenSerial();
        PsStep step;
        // The first tab holds the scrolling text; any other choice sends the pages.
        if (PageControl_PS->currentIndex() == 0) {
            const QByteArray text = stationTexts("PS", {Edit_Scrolling_PS->text()}).front();
            LastCommand = CheckBox_PS_Rolling->isChecked() ? psRollingCommand(text, m_device.textBytes)
                                                           : psScrollingCommand(text);
            step = PsStep::Scrolling;
        } else {
            QStringList texts;
            for (const TypingLimitedEdit *page : Edit_PS_Page)
                texts << page->text();
            const std::vector<QByteArray> encoded = stationTexts("PS", texts);
            std::array<QByteArray, 10> pages;
            // The array has room for ten pages, so Edit_PS_Page must not hold more.
            std::copy(encoded.begin(), encoded.end(), pages.begin());
            pages = psPagesAsSent(pages, m_device.textBytes);
            // The window shows exactly the pages that are sent, as receivers show them.
            for (std::size_t i = 0; i < pages.size(); ++i)
                Edit_PS_Page[i]->setText(m_device.textBytes == TextBytes::Utf8 ? QString::fromUtf8(pages[i])
                                                                        : receiverText(pages[i]));
            LastCommand = psPagedCommand(pages);
            step = PsStep::Paged;
        }
        // The pauses belong to the line: the runner keeps them between the commands.
        for (const TimedCommand &command :
             psCycle(LastCommand, DsSetting {ComboBox_PS_Speed->currentIndex(), step}, m_environment.psToDsPause)) {
            // The pause has to be added before the write, since addCommand takes the pause
            // gathered up to then.
            pauseBeforeNextWrite(command.pauseBefore);
            LastCommand = command.bytes;
            writeLastCommand();
        }
        // After the loop LastCommand is the last command written, no longer the PS command built
        // above, and the note quotes that one.
        noteForSendLine(unmatched(ComboBox_PS_Speed, "Speed", "PS speed", withoutReturn(LastCommand)));
    });
}

// Alternative frequencies ------------------------------------------------------

void TForm1::Button_Send_AFClick()
{
    sendOneCommand([this] {
        // The local frequency takes the first place and the other lists follow: ComboBox_AF[0]
        // goes to codes[1]. A list without a matching entry puts -1 in its place.
        std::array<int, 7> codes {ComboBox_AF_Local->currentIndex()};
        for (std::size_t i = 0; i < ComboBox_AF.size(); ++i)
            codes[i + 1] = ComboBox_AF[i]->currentIndex();
        // Without a count the codes are not sent at all.
        if (ComboBox_AF_Nb->currentIndex() > 0) {
            const QString sent = QStringLiteral("-1");
            noteForSendLine(unmatched(ComboBox_AF_Local, "Local", "frequency", sent));
            for (std::size_t i = 0; i < ComboBox_AF.size(); ++i) {
                // Numbered from one, as "AF 1" for index 0. It is a named variable because
                // unmatched takes a pointer into it.
                const QByteArray item = "AF " + QByteArray::number(int(i) + 1);
                noteForSendLine(unmatched(ComboBox_AF[i], item.constData(), "frequency", sent));
            }
        }
        return afCommand(ComboBox_AF_Nb->currentIndex(), codes);
    });
}

// Clock time --------------------------------------------------------------------

void TForm1::Timer1Timer()
{
    // The timer runs on while the box is not ticked, so ticking it takes effect at the next
    // timeout.
    if (!CheckBox_TI->isChecked())
        return;
    // Lights the panel; showCycleResult darkens it when no clock cycle is left running.
    showClockTimeSending(true);
    // Read once, so that the command, the label and the next interval agree even when the minute
    // changes meanwhile.
    const QDateTime now = m_environment.clock();
    sendOneCommand([&] { return tiCommand(now); },
                   QStringLiteral("Clock ") + now.time().toString(QStringLiteral("hh:mm")), CycleKind::ClockTick);
    // Aims the next timeout at the start of a minute: at 14:37:20 it is set to 40 s, and at second
    // 0 to a full 60 s. Milliseconds are left out, so a tick at 20.9 s leads to one at about 0.9
    // s.
    Timer1->setInterval((60 - now.time().second()) * 1000);
}

void TForm1::showClockTimeSending(bool sending)
{
    QPalette palette = Panel_TI->palette();
    palette.setColor(QPalette::Window, sending ? QColor(0, 255, 0) : QColor(0, 0, 0));
    Panel_TI->setPalette(palette);
}
