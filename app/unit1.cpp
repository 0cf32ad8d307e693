#include "app/unit1.h"

#include "app/error_report.h"
#include "app/fixed_lists.h"
#include "app/list_text.h"
#include "app/settings_table.h"
#include "settings/settings_load_save.h"
#include "app/typing_limited_edit.h"
#include "commands/command_texts.h"
#include "commands/utf8_cut.h"
#include "link/port_listing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace {

void setPanelColour(QFrame *panel, const QColor &colour)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

TForm1::Environment TForm1::defaultEnvironment()
{
    Environment environment;
    environment.listSerialPorts = [] { return ListSerialPorts(); };
    return environment;
}

TForm1::TForm1(Environment environment) : m_environment(std::move(environment))
{
    buildDesign();
    connectHandlers();
    Timer1->start();
    runReportingErrors([this] { FormCreate(); });
}

void TForm1::connectHandlers()
{
    // Every handler runs inside runReportingErrors, so no failure crosses the event loop.
    const auto on = [this](auto *sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { runReportingErrors([=, this] { (this->*handler)(); }); });
    };
    on(Button_Send_AF, &QPushButton::clicked, &TForm1::Button_Send_AFClick);
    on(CheckBox_TA, &QCheckBox::toggled, &TForm1::CheckBox_TAChange);
    on(CheckBox_TP, &QCheckBox::toggled, &TForm1::CheckBox_TPChange);
    on(CheckBox_MS, &QCheckBox::toggled, &TForm1::CheckBox_MSChange);
    on(CheckBox_PS_Rolling, &QCheckBox::toggled, &TForm1::CheckBox_PS_RollingChange);
    on(ComboBox_AF_Nb, &QComboBox::currentIndexChanged, &TForm1::ComboBox_AF_NbChange);
    on(ComboBox_Device, &QComboBox::currentIndexChanged, &TForm1::ComboBox_DeviceChange);
    on(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    on(Button_Send_PS, &QPushButton::clicked, &TForm1::Button_Send_PSClick);
    on(Button_Send_RT, &QPushButton::clicked, &TForm1::Button_Send_RTClick);
    on(Button_Send_PT, &QPushButton::clicked, &TForm1::Button_Send_PTClick);
    on(Button_Send_PI, &QPushButton::clicked, &TForm1::Button_Send_PIClick);
    on(Button_Exit, &QPushButton::clicked, &TForm1::Button_ExitClick);
    on(Button_Memory_Recall, &QPushButton::clicked, &TForm1::Button_Memory_RecallClick);
    on(Button_Memory_Store, &QPushButton::clicked, &TForm1::Button_Memory_StoreClick);
    on(Button_Send_DI, &QPushButton::clicked, &TForm1::Button_Send_DIClick);
}

bool TForm1::runReportingErrors(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &failure) {
        showErrorReport(QString::fromUtf8(failure.what()));
    }
    return false;
}

void TForm1::showErrorReport(const QString &message)
{
    if (reportError(this, message) == ErrorReportAnswer::EndProgram) {
        m_endRequested = true;
        QCoreApplication::exit(EXIT_FAILURE);
    }
}

void TForm1::FormCreate()
{
    const QStringList ports = m_environment.listSerialPorts();
    ComboBox_ComPort->addItems(ports);
    if (!ports.isEmpty())
        ComboBox_ComPort->setCurrentIndex(0);
    fillFixedLists();
    loadSettings(settingsTable(*this), m_environment.settingsPath);
    m_settingsLoaded = true;
    UpdateOptions();
}

void TForm1::fillFixedLists()
{
    const auto fill = [](QComboBox *list, const QStringList &entries, int selected) {
        list->addItems(entries);
        list->setCurrentIndex(selected);
    };
    fill(ComboBox_PI, programmeTypeEntries(), 0);
    fill(ComboBox_PS_Speed, psSpeedEntries(), 0);
    fill(ComboBox_DI, decoderIdEntries(), 0);
    fill(ComboBox_Device, encoderModelEntries(), 0);
    fill(ComboBox_AF_Nb, afCountEntries(), 0);
    const QStringList frequencies = frequencyEntries(QLocale::system().decimalPoint());
    fill(ComboBox_AF_Local, frequencies, frequencyNotAvailableIndex);
    for (QComboBox *list : ComboBox_AF)
        fill(list, frequencies, frequencyNotAvailableIndex);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (runReportingErrors([this] { FormClose(); }))
        event->accept();
    else
        event->ignore();
}

void TForm1::FormClose()
{
    CloseSerial();
    // After a start-up that did not load the settings to the end, the window
    // holds texts that are not the operator's: the stored file stays as it is.
    if (m_settingsLoaded)
        saveSettings(settingsTable(*this), m_environment.settingsPath);
}

void TForm1::Button_ExitClick()
{
    close();
}

// The send cycle --------------------------------------------------------------

void TForm1::OpenSerial()
{
    SdpoSerial1.setDevice(ComboBox_ComPort->currentText());
    if (SdpoSerial1.setActive(true)) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Can't open specified port!") +
                                 ComboBox_ComPort->currentText());
    }
}

void TForm1::CloseSerial()
{
    if (SdpoSerial1.setActive(false))
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Can't close specified port!"));
}

void TForm1::writeLastCommand()
{
    SdpoSerial1.writeData(LastCommand);
}

void TForm1::sendOneCommand(const std::function<QByteArray()> &buildCommand)
{
    OpenSerial();
    LastCommand = buildCommand();
    writeLastCommand();
    CloseSerial();
}

// Station data, flags and memory -----------------------------------------------

void TForm1::Button_Send_PIClick()
{
    sendOneCommand([this] { return piCommand(utf8(Edit_PI->text())); });
}

void TForm1::Button_Send_PTClick()
{
    sendOneCommand([this] { return ptCommand(ComboBox_PI->currentIndex()); });
}

void TForm1::Button_Send_DIClick()
{
    sendOneCommand([this] { return diCommand(ComboBox_DI->currentIndex()); });
}

void TForm1::Button_Send_RTClick()
{
    sendOneCommand([this] { return rtCommand(utf8(Edit_RT->text())); });
}

void TForm1::sendFlag(const char *letters, const QCheckBox *box)
{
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
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Warning"),
                         QStringLiteral("Confirm to SdpoSerial1.WriteData into RDS EEPROM memory"),
                         QMessageBox::Ok | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Ok);
    question.setEscapeButton(QMessageBox::Cancel);
    if (question.exec() != QMessageBox::Ok)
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
    OpenSerial();
    PsStep step;
    if (PageControl_PS->currentIndex() == 0) {
        const QByteArray text = utf8(Edit_Scrolling_PS->text());
        LastCommand = CheckBox_PS_Rolling->isChecked() ? psRollingCommand(text)
                                                       : psScrollingCommand(text);
        step = PsStep::Scrolling;
    } else {
        std::array<QByteArray, 10> pages;
        for (std::size_t i = 0; i < pages.size(); ++i)
            pages[i] = utf8(Edit_PS_Page[i]->text());
        pages = psPagesAsSent(pages);
        // The window shows exactly the pages that are sent.
        for (std::size_t i = 0; i < pages.size(); ++i)
            Edit_PS_Page[i]->setText(QString::fromUtf8(pages[i]));
        LastCommand = psPagedCommand(pages);
        step = PsStep::Paged;
    }
    writeLastCommand();
    // The window's thread waits: no other event may slip in between the two commands.
    QThread::msleep(250);
    LastCommand = dsCommand(ComboBox_PS_Speed->currentIndex(), step);
    writeLastCommand();
    CloseSerial();
}

// Alternative frequencies ------------------------------------------------------

void TForm1::Button_Send_AFClick()
{
    sendOneCommand([this] {
        std::array<int, 7> codes {ComboBox_AF_Local->currentIndex()};
        for (std::size_t i = 0; i < ComboBox_AF.size(); ++i)
            codes[i + 1] = ComboBox_AF[i]->currentIndex();
        return afCommand(ComboBox_AF_Nb->currentIndex(), codes);
    });
}

// Clock time --------------------------------------------------------------------

void TForm1::Timer1Timer()
{
    // A tick that comes while an earlier tick's warning box is still open is
    // skipped: an operator away from the desk finds one box, not one a minute.
    if (!CheckBox_TI->isChecked() || m_tickInProgress)
        return;
    const QScopedValueRollback tickInProgress(m_tickInProgress, true);
    setPanelColour(Panel_TI, QColor(0, 255, 0));
    const QDateTime now = m_environment.clock();
    const QDate date = now.date();
    const QTime time = now.time();
    sendOneCommand([&] {
        return tiCommand({date.year(), date.month(), date.day(), time.hour(), time.minute()});
    });
    Timer1->setInterval((60 - time.second()) * 1000);
    setPanelColour(Panel_TI, QColor(0, 0, 0));
}

// Model-dependent options ------------------------------------------------------

void TForm1::CheckBox_PS_RollingChange()
{
    UpdateOptions();
}

void TForm1::ComboBox_DeviceChange()
{
    UpdateOptions();
}

void TForm1::ComboBox_AF_NbChange()
{
    UpdateOptions();
}

void TForm1::UpdateOptions()
{
    const bool firstModel = ComboBox_Device->currentIndex() == 0;
    if (CheckBox_PS_Rolling->isChecked()) {
        const int limit = firstModel ? 24 : 56;
        const QByteArray text = utf8(Edit_Scrolling_PS->text());
        if (text.size() > limit)
            Edit_Scrolling_PS->setText(QString::fromUtf8(utf8Prefix(text, limit)));
        Edit_Scrolling_PS->setTypingLimit(limit);
    } else {
        Edit_Scrolling_PS->setTypingLimit(firstModel ? 32 : 64);
    }
    CheckBox_PS_Rolling->setText(firstModel ? QStringLiteral("Rolling mode (limited to 24 chars)")
                                            : QStringLiteral("Rolling mode (limited to 56 chars)"));
    for (std::size_t page = 6; page < Edit_PS_Page.size(); ++page)
        Edit_PS_Page[page]->setEnabled(!firstModel);
    ComboBox_AF_Nb->setEnabled(!firstModel);
    Label_AF_Nb->setEnabled(!firstModel);
    Button_Send_AF->setEnabled(!firstModel);
    const int count = ComboBox_AF_Nb->currentIndex();
    ComboBox_AF_Local->setEnabled(!firstModel && count > 0);
    Label_AF_Local->setEnabled(!firstModel && count > 0);
    for (int i = 0; i < 6; ++i) {
        ComboBox_AF[i]->setEnabled(!firstModel && count > i);
        Label_AF[i]->setEnabled(!firstModel && count > i);
    }
}
