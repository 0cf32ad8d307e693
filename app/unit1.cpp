// Creation and close of the window, the error report and the send cycle.

#include "app/unit1.h"

#include "app/error_report.h"
#include "app/fixed_lists.h"
#include "app/settings_table.h"
#include "link/port_listing.h"
#include "settings/settings_load_save.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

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
        connect(sender, signal, this, [this, handler] {
            runReportingErrors([this, handler] { (this->*handler)(); });
        });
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
        // Before the event loop runs (a failure during creation) the caller ends the
        // program; an exit asked for then would end every event loop started later.
        if (QThread::currentThread()->loopLevel() > 0)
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
