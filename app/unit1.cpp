// Creation and close of the window, the error report and the send cycle.

#include "app/unit1.h"

#include "app/list_text.h"
#include "app/port_box.h"
#include "app/on_air_line.h"
#include "app/send_line.h"
#include "app/settings_binding.h"
#include "commands/value_tables.h"
#include "link/port_listing.h"
#include "platform/printable_bytes.h"
#include "settings/settings_error.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

using namespace koltar;

TForm1::Environment TForm1::defaultEnvironment()
{
    Environment environment;
    environment.listSerialPorts = [] { return ListSerialPorts(); };
    environment.warn = [](QWidget *parent, const QString &text, const QString &reason) -> QObject * {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, parent);
        box->setInformativeText(reason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return box;
    };
    environment.confirm = [](QWidget *parent, const QString &text) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Warning"), text,
                             QMessageBox::Ok | QMessageBox::Cancel, parent);
        question.setDefaultButton(QMessageBox::Ok);
        question.setEscapeButton(QMessageBox::Cancel);
        return question.exec() == QMessageBox::Ok;
    };
    environment.report = reportError;
    environment.keepOrOverwrite = [](QWidget *parent, const QString &text) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton, parent);
        QPushButton *keep = question.addButton(QStringLiteral("Keep stored file"), QMessageBox::RejectRole);
        question.addButton(QStringLiteral("Save over it"), QMessageBox::AcceptRole);
        question.setDefaultButton(keep);
        question.setEscapeButton(keep);
        question.exec();
        return question.clickedButton() == keep ? StoredFileChoice::Keep : StoredFileChoice::Overwrite;
    };
    return environment;
}

TForm1::TForm1(Environment environment)
    : SdpoSerial1(environment.transportFor), m_environment(std::move(environment))
{
    buildDesign();
    makeAccessible();
    connectHandlers();
    connect(&SdpoSerial1, &SendRunner::cycleStarted, this, &TForm1::showCycleRunning);
    connect(&SdpoSerial1, &SendRunner::cycleFinished, this, &TForm1::showCycleResult);
}

void TForm1::connectHandlers()
{
    // Every handler runs inside runReportingErrors, so no failure crosses the event loop.
    const auto on = [this](auto *sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] {
            if (runReportingErrors([this, handler] { (this->*handler)(); }) ==
                ErrorReportAnswer::EndProgram)
                QCoreApplication::exit(EXIT_FAILURE);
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
    on(ComboBox_ComPort, &PortBox::aboutToShowPopup, &TForm1::refreshPortList);
    connect(ComboBox_ComPort, &QComboBox::currentTextChanged, OnAirLine_Status, &OnAirLine::followPort);
}

void TForm1::refreshPortList()
{
    ComboBox_ComPort->setPorts(m_environment.listSerialPorts());
}

std::optional<ErrorReportAnswer> TForm1::runReportingErrors(const std::function<void()> &handler)
{
    try {
        handler();
        return std::nullopt;
    } catch (const std::exception &failure) {
        return m_environment.report(this, QString::fromUtf8(failure.what()));
    }
}

bool TForm1::FormCreate()
{
    Timer1->start();
    m_optionsHeld = true;
    const auto release = qScopeGuard([this] { m_optionsHeld = false; });
    return runReportingErrors([this] {
               try {
                   const QStringList ports = m_environment.listSerialPorts();
                   ComboBox_ComPort->addItems(ports);
                   if (!ports.isEmpty())
                       ComboBox_ComPort->setCurrentIndex(0);
                   m_device = loadDeviceSettings(m_environment.settingsPath);
                   fillFixedLists();
                   loadSettings();
               } catch (const std::exception &failure) {
                   m_loadStopped = QString::fromUtf8(failure.what());
                   throw;
               }
               m_optionsHeld = false;
               UpdateOptions();
           }) != ErrorReportAnswer::EndProgram;
}

void TForm1::loadSettings()
{
    const SettingsLoad load = loadStationSettings(m_environment.settingsPath);
    showSettings(*this, load.settings, load.keysRead);
    if (load.failure)
        throw SettingsError(load.failure->toStdString());
    m_settingsLoaded = true;
}

void TForm1::fillFixedLists()
{
    const auto fill = [](QComboBox *list, const QStringList &entries, int selected) {
        list->addItems(entries);
        list->setCurrentIndex(selected);
        fitPopupToEntries(list);
    };
    fill(ComboBox_PI, programmeTypeEntries(m_device.programmeTypes), 0);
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
    std::optional<QString> failure;
    try {
        FormClose();
    } catch (const std::exception &caught) {
        failure = QString::fromUtf8(caught.what());
    }
    if (!failure) {
        event->accept();
        return;
    }
    if (!m_closeRequest) {
        const ErrorReportAnswer answer = m_environment.report(this, *failure);
        // Unless a request to end cut the report short: then nobody answered it.
        if (!m_closeRequest) {
            event->ignore();
            if (answer == ErrorReportAnswer::EndProgram)
                QCoreApplication::exit(EXIT_FAILURE);
            return;
        }
    }
    printErrorLine("koltar", QStringLiteral("%1: the settings were not saved: %2").arg(*m_closeRequest, *failure));
    m_closeFailed = true;
    event->accept();
}

void TForm1::FormClose()
{
    CloseSerial();
    const QString &path = m_environment.settingsPath;
    // After a start-up that did not load the settings to the end, the window holds texts
    // that did not come from the file, beside what the operator changed since: the
    // operator chooses, and the stored file stays unless told otherwise.
    if (!m_settingsLoaded && QFileInfo::exists(path)) {
        StoredFileChoice choice = StoredFileChoice::Keep;
        if (!m_closeRequest) {
            const QString question =
                QStringLiteral("The settings were not loaded to the end from \"%1\": %2\n\n"
                               "Keep the stored file as it is (what was changed in this run is lost), "
                               "or save over it and keep the stored file as \"%3\"?")
                    .arg(path, m_loadStopped, backupPathOf(path));
            choice = m_environment.keepOrOverwrite(this, question);
        }
        // Nobody answers a close asked for from outside, and a question it cut short was not
        // answered either: the stored file stays, and nothing the window holds is lost.
        if (m_closeRequest) {
            saveStationSettingsBeside(settingsShown(*this), path);
            printErrorLine("koltar", QStringLiteral("%1: the settings were not loaded to the end from %2, which is "
                                                    "kept as it is: the window's settings are in %3")
                                         .arg(*m_closeRequest, quotedName(path), quotedName(unsavedPathOf(path))));
            return;
        }
        if (choice == StoredFileChoice::Keep)
            return;
        backUpStationSettings(path);
    }
    saveStationSettings(settingsShown(*this), path);
}

void TForm1::closeOnRequest(const QString &cause)
{
    if (m_closeRequest)
        return;
    m_closeRequest = cause;
    SdpoSerial1.stop();
    // Runs FormClose, unless it runs already and waits on its question: the end of the event
    // loops that follows ends the question, and FormClose goes on as asked from outside.
    close();
}

void TForm1::Button_ExitClick()
{
    close();
}

// The send cycle --------------------------------------------------------------

void TForm1::OpenSerial()
{
    m_cycles.setPort(ComboBox_ComPort->currentText(), m_device.textBytes);
}

void TForm1::CloseSerial()
{
    std::optional<PlannedCycle> planned = m_cycles.takePlanned();
    // Once the program is to end, nothing more is sent.
    if (!planned || m_closeRequest)
        return;
    planned->request.driverAllowance = m_environment.driverAllowance;
    const SendRunner::CycleId id = SdpoSerial1.enqueue(planned->request);
    m_cycles.markRunning(id, std::move(*planned));
}

void TForm1::writeLastCommand()
{
    m_cycles.addCommand(LastCommand);
}

void TForm1::pauseBeforeNextWrite(std::chrono::milliseconds pause)
{
    m_cycles.addPause(pause);
}

void TForm1::planSendCycle(const std::function<void()> &plan, const QString &label, CycleKind kind)
{
    m_cycles.beginPlan({.time = m_environment.clock(), .label = label, .programmeTypes = m_device.programmeTypes},
                      kind);
    const auto handOver = qScopeGuard([this] { CloseSerial(); });
    plan();
}

void TForm1::showCycleRunning(SendRunner::CycleId id)
{
    if (const PlannedCycle *running = m_cycles.running(id))
        SendLine_Status->showSending(describeSending(running->record));
}

void TForm1::showCycleResult(SendRunner::CycleId id, const SendCycleResult &result)
{
    std::optional<PlannedCycle> cycle = m_cycles.takeRunning(id);
    if (!cycle)
        return;
    SendCycle &record = cycle->record;
    record.notes = result.notes + record.notes;
    const bool tick = cycle->kind == CycleKind::ClockTick;
    if (tick && !m_cycles.clockTickRunning())
        showClockTimeSending(false);

    std::optional<std::pair<QString, QString>> warning;
    if (result.failure && result.failure->stage == SendCycleFailure::Stage::Open) {
        record.openFailure = result.failure->failure;
        warning = {QStringLiteral("Can't open specified port! ") + record.port,
                   portFailureReason(result.failure->failure)};
    } else if (result.failure) {
        record.closeFailure = result.failure->failure;
        // Bytes given up on or lost with the connection are no failure of the close itself;
        // the send line tells of them.
        if (!meansBytesLost(result.failure->failure.kind))
            warning = {QStringLiteral("Can't close specified port!"), portFailureReason(result.failure->failure)};
    }
    SendLine_Status->add(describeSendCycle(record));
    if (!warning || (tick && m_tickWarning) || m_closeRequest)
        return;
    QObject *box = m_environment.warn(this, warning->first, warning->second);
    if (tick)
        m_tickWarning = box;
}

void TForm1::noteForSendLine(const std::optional<QString> &note)
{
    if (note)
        m_cycles.addNote(*note);
}

void TForm1::sendOneCommand(const std::function<QByteArray()> &buildCommand, const QString &label,
                            CycleKind kind)
{
    planSendCycle(
        [&] {
            OpenSerial();
            LastCommand = buildCommand();
            writeLastCommand();
        },
        label, kind);
}
#include "moc_unit1.cpp"
