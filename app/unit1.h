#pragma once

// The control window: its controls are the data model, and its handlers read
// them at the moment they send.

#include "app/error_report.h"
#include "app/port_box.h" // complete, so that the port box is a QComboBox to every user
#include "app/send_cycle_book.h"
#include "app/send_log.h"
#include "commands/command_texts.h"
#include "link/send_runner.h"
#include "settings/station_settings.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace koltar {
class OnAirLine;
class SendLine;
class TypingLimitedEdit;
}
using koltar::TypingLimitedEdit;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    enum class StoredFileChoice { Keep, Overwrite };

    // What the window takes from its surroundings; tests replace these.
    struct Environment {
        QString settingsPath = QStringLiteral("koltar.ini");
        std::function<QStringList()> listSerialPorts;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
        // A warning box with OK alone that does not wait for its answer; `reason` is its
        // informative text, when not empty. Returns the box while it is open, or nothing.
        std::function<QObject *(QWidget *parent, const QString &text, const QString &reason)> warn;
        // A warning box with OK and Cancel: true for OK.
        std::function<bool(QWidget *parent, const QString &text)> confirm;
        // The application's general error report.
        std::function<koltar::ErrorReportAnswer(QWidget *parent, const QString &message)> report;
        // The close's question after a load that did not finish: keep the stored file
        // (the default, Enter and Escape) or save over it.
        std::function<StoredFileChoice(QWidget *parent, const QString &text)> keepOrOverwrite;
        // The pause on the line between the PS and the DS command of "Send PS".
        std::chrono::milliseconds psToDsPause = koltar::psToDsPause;
        // What the serial layer allows the driver beyond the line time before it gives up.
        std::chrono::milliseconds driverAllowance{500};
        // The ports the send cycles write to.
        koltar::TransportFactory transportFor = koltar::portTransportFor;
    };

    // Builds and wires the controls; FormCreate fills them.
    explicit TForm1(Environment environment = defaultEnvironment());

    static Environment defaultEnvironment();

    // Controls, named by kind and purpose.
    QLabel *Label_Titre;
    QLabel *Image_Logo;
    QPushButton *Button_Exit;
    QTimer *Timer1;
    // The window's serial port: its send cycles run one at a time on a thread of their own.
    koltar::SendRunner SdpoSerial1;

    QGroupBox *GroupBox_PS;
    QTabWidget *PageControl_PS;
    QWidget *TabSheet_ScrollingPS;
    TypingLimitedEdit *Edit_Scrolling_PS;
    QCheckBox *CheckBox_PS_Rolling;
    QWidget *TabSheet_PagePS;
    std::array<TypingLimitedEdit *, 10> Edit_PS_Page; // Edit_PS_Page1 to Edit_PS_Page10
    QLabel *Label_PS_Speed;
    QComboBox *ComboBox_PS_Speed;
    QPushButton *Button_Send_PS;

    QGroupBox *GroupBox_RT;
    TypingLimitedEdit *Edit_RT;
    QPushButton *Button_Send_RT;

    QGroupBox *GroupBox_Program;
    QLabel *Label_DI;
    QComboBox *ComboBox_DI;
    QPushButton *Button_Send_DI;
    QLabel *Label_PT;
    QComboBox *ComboBox_PI; // the programme-type list
    QPushButton *Button_Send_PT;
    QCheckBox *CheckBox_TA;
    QCheckBox *CheckBox_TP;
    QCheckBox *CheckBox_MS;
    QLabel *Label_PI;
    TypingLimitedEdit *Edit_PI;
    QPushButton *Button_Send_PI;

    QGroupBox *GroupBox_Time;
    QFrame *Panel_TI;
    QCheckBox *CheckBox_TI;

    QGroupBox *GroupBox_AF;
    QLabel *Label_AF_Nb;
    QComboBox *ComboBox_AF_Nb;
    QLabel *Label_AF_Local;
    QComboBox *ComboBox_AF_Local;
    std::array<QLabel *, 6> Label_AF;       // Label_AF_1 to Label_AF_6
    std::array<QComboBox *, 6> ComboBox_AF; // ComboBox_AF_1 to ComboBox_AF_6
    QPushButton *Button_Send_AF;

    QGroupBox *GroupBox_Setup;
    QLabel *Label_Serial_Port;
    koltar::PortBox *ComboBox_ComPort;
    QComboBox *ComboBox_Device;

    QGroupBox *GroupBox_memory;
    QPushButton *Button_Memory_Recall;
    QPushButton *Button_Memory_Store;

    // Under the design: what each send cycle came to.
    koltar::SendLine *SendLine_Status;
    // Beside Exit, while a monitor reads the station back: what receivers get.
    koltar::OnAirLine *OnAirLine_Status;

    // The command being sent; each sender overwrites it.
    QByteArray LastCommand;

    // Handlers.
    void Button_Send_AFClick();
    void CheckBox_TAChange();
    void CheckBox_TPChange();
    void CheckBox_MSChange();
    void CheckBox_PS_RollingChange();
    void ComboBox_AF_NbChange();
    void ComboBox_DeviceChange();
    void FormClose();
    void Timer1Timer();
    void Button_Send_PSClick();
    void Button_Send_RTClick();
    void Button_Send_PTClick();
    void Button_Send_PIClick();
    void Button_ExitClick();
    void Button_Memory_RecallClick();
    void Button_Memory_StoreClick();
    void Button_Send_DIClick();
    void UpdateOptions();
    // A send cycle is planned on the window's thread and run by SdpoSerial1: OpenSerial starts
    // the plan for the port box's text, each write adds LastCommand to it, and CloseSerial
    // hands it over. What it came to is shown when it has run.
    void OpenSerial();
    void CloseSerial();
    // Lists the ports, fills the lists, loads the settings and adapts the window to them.
    // false when the operator chose to end the program in an error report meanwhile.
    bool FormCreate();

    // A request to end that comes from outside the window (a stop signal, the end of the
    // session; `cause` names it): the window closes as its close box closes it, but nobody is
    // there to answer. The running send cycle is cut short, nothing more is sent, and no box
    // of the close is shown; a failure of the close is said on standard error. The caller
    // then ends every event loop, a box's own among them, so that nothing waits for an answer.
    void closeOnRequest(const QString &cause);
    bool closeRequested() const { return m_closeRequest.has_value(); }
    // After a close on request: whether the settings were saved.
    bool closedCleanly() const { return !m_closeFailed; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildDesign();
    // Object names, accessible names, buddies, and the keys that press the buttons.
    void makeAccessible();
    void connectHandlers();
    void refreshPortList();
    void fillFixedLists();
    void sendFlag(const char *letters, const QCheckBox *box);
    using CycleKind = koltar::CycleKind;
    void sendOneCommand(const std::function<QByteArray()> &buildCommand, const QString &label = {},
                        CycleKind kind = CycleKind::Action);
    // Plans a send cycle and hands it to SdpoSerial1; `label` stands for its commands.
    void planSendCycle(const std::function<void()> &plan, const QString &label = {},
                       CycleKind kind = CycleKind::Action);
    void noteForSendLine(const std::optional<QString> &note);
    std::vector<QByteArray> stationTexts(const char *item, const QStringList &texts);
    void writeLastCommand();
    void pauseBeforeNextWrite(std::chrono::milliseconds pause);
    // The clock panel is green while a clock-time cycle is on its way.
    void showClockTimeSending(bool sending);
    void showCycleRunning(koltar::SendRunner::CycleId id);
    void showCycleResult(koltar::SendRunner::CycleId id, const koltar::SendCycleResult &result);
    void loadSettings();
    // Runs a handler so that no failure crosses the event loop: it goes to the
    // general error report instead. Returns the operator's answer, nothing when it ran through.
    std::optional<koltar::ErrorReportAnswer> runReportingErrors(const std::function<void()> &handler);

    Environment m_environment;
    bool m_settingsLoaded = false;
    koltar::DeviceSettings m_device; // how PS and RT go out, how programme types are named
    // Why the start-up stopped before the settings were loaded to the end.
    QString m_loadStopped;
    // While the lists fill and the settings load, the model-dependent options wait for
    // the one UpdateOptions at the end.
    bool m_optionsHeld = false;
    // The send cycle being planned, if any, and those handed to SdpoSerial1 and not reported yet.
    koltar::SendCycleBook m_cycles;
    // An operator away from the desk finds one clock-time warning, not one a minute.
    QPointer<QObject> m_tickWarning;
    // What asked the window to close from outside, once something did.
    std::optional<QString> m_closeRequest;
    bool m_closeFailed = false;
};
