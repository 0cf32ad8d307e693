#pragma once

// A real control window, driven offscreen, with its settings file in a
// temporary directory, a port list and a clock set by the test. Its message
// boxes are recorded and answered at once; tests of the boxes themselves ask
// for the real ones and answer them with ModalBoxes.

#include "app/unit1.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

// Test failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Answers every modal box that opens while it lives, in order, and records its text.
class ModalBoxes
{
public:
    using Answer = std::function<void(QMessageBox *)>;
    static void pressEnter(QMessageBox *box);
    static void pressEscape(QMessageBox *box);

    explicit ModalBoxes(Answer defaultAnswer = pressEnter);
    // Answers the next box with `answer` instead of the default one.
    void answerNextWith(Answer answer);
    // Runs `look` while the next box is open, before it is answered.
    void whileNextIsOpen(std::function<void(QMessageBox *)> look);

    QStringList texts;
    QStringList informativeTexts;
    QStringList titles;

private:
    void poll();

    QTimer m_timer;
    Answer m_default;
    std::vector<Answer> m_next;
    std::vector<std::function<void(QMessageBox *)>> m_looks;
};

// The window's warnings, questions and error reports, recorded and answered
// without opening a box: OK, and "Go on", unless a test asks otherwise.
// A left click on a button, as the operator gives it.
void click(QAbstractButton *button);

// The entries of a drop-down list, in order.
QStringList listEntries(const QComboBox *list);

// Whether `widget` is one of the parts Qt builds a drop-down list from, not a control of its own.
bool isPartOfAList(const QWidget *widget);

class RecordedBoxes
{
public:
    void answerNextQuestion(bool ok) { m_questionAnswers.push_back(ok); }
    void answerNextReport(koltar::ErrorReportAnswer answer) { m_reportAnswers.push_back(answer); }
    // The question after a load that did not finish; unanswered, it keeps the stored file.
    void answerNextKeepOrOverwrite(TForm1::StoredFileChoice answer) { m_storedFileAnswers.push_back(answer); }
    // Runs `look` when the next box would be open, before it is answered.
    void whileNextIsOpen(std::function<void()> look) { m_looks.push_back(std::move(look)); }
    // Warnings stay open, as an operator away from the desk leaves them, until closed here.
    bool keepWarningsOpen = false;
    void closeWarnings() { m_openWarnings.clear(); }

    // Points the window's boxes here.
    void install(TForm1::Environment &environment);

    QStringList texts;
    QStringList informativeTexts; // the reason under a warning's text; empty for other boxes
    QStringList titles;

private:
    void record(const QString &title, const QString &text, const QString &informativeText = {});

    std::vector<bool> m_questionAnswers;
    std::vector<koltar::ErrorReportAnswer> m_reportAnswers;
    std::vector<TForm1::StoredFileChoice> m_storedFileAnswers;
    std::vector<std::function<void()>> m_looks;
    std::vector<std::unique_ptr<QObject>> m_openWarnings;
};

struct WindowSetup {
    QStringList ports = {};
    std::function<QStringList()> listSerialPorts = {}; // overrides `ports` when set
    QByteArray settingsFile = {};                      // written as koltar.ini when not null
    QDateTime now = QDateTime(QDate(2011, 6, 15), QTime(14, 37, 0));
    bool realBoxes = false; // the window opens real message boxes
    std::chrono::milliseconds driverAllowance{500}; // the serial layer's, beyond the line time
    koltar::TransportFactory transportFor = {};     // the real ports unless set
};

class WindowUnderTest
{
public:
    explicit WindowUnderTest(WindowSetup setup = {});

    TForm1 &form() { return *m_form; }
    TForm1 *operator->() { return m_form.get(); }
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("koltar.ini")); }
    QByteArray storedSettings() const;
    void setClock(const QDateTime &now) { *m_now = now; }
    // Points the port box at a device by typing its name into the box.
    void usePort(const QString &device);
    // Closes the window as the close box does; returns whether it closed.
    bool close();
    // Runs the event loop until every send cycle asked for has run and been shown.
    bool waitForSends(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    RecordedBoxes boxes;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<QDateTime> m_now;
    std::unique_ptr<TForm1> m_form;
};
