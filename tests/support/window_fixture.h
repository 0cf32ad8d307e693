#pragma once

// A real control window, driven offscreen, with its settings file in a
// temporary directory, a port list and a clock set by the test, and the modal
// boxes it opens answered as an operator would.

#include "app/unit1.h"

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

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
    QStringList titles;

private:
    void poll();

    QTimer m_timer;
    Answer m_default;
    std::vector<Answer> m_next;
    std::vector<std::function<void(QMessageBox *)>> m_looks;
};

struct WindowSetup {
    QStringList ports = {};
    std::function<QStringList()> listSerialPorts = {}; // overrides `ports` when set
    QByteArray settingsFile = {};                      // written as koltar.ini when not null
    QDateTime now = QDateTime(QDate(2011, 6, 15), QTime(14, 37, 0));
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

    ModalBoxes boxes;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<QDateTime> m_now;
    std::unique_ptr<TForm1> m_form;
};
