#include "support/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTest>

void ModalBoxes::pressEnter(QMessageBox *box)
{
    QTest::keyClick(box, Qt::Key_Return);
}

void ModalBoxes::pressEscape(QMessageBox *box)
{
    QTest::keyClick(box, Qt::Key_Escape);
}

ModalBoxes::ModalBoxes(Answer defaultAnswer) : m_default(std::move(defaultAnswer))
{
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void ModalBoxes::answerNextWith(Answer answer)
{
    m_next.push_back(std::move(answer));
}

void ModalBoxes::whileNextIsOpen(std::function<void(QMessageBox *)> look)
{
    m_looks.push_back(std::move(look));
}

void ModalBoxes::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    texts << box->text();
    informativeTexts << box->informativeText();
    titles << box->windowTitle();
    if (!m_looks.empty()) {
        auto look = std::move(m_looks.front());
        m_looks.erase(m_looks.begin());
        look(box);
    }
    Answer answer = m_default;
    if (!m_next.empty()) {
        answer = std::move(m_next.front());
        m_next.erase(m_next.begin());
    }
    answer(box);
}

void RecordedBoxes::install(TForm1::Environment &environment)
{
    environment.warn = [this](QWidget *, const QString &text, const QString &reason) {
        record(QStringLiteral("Warning"), text, reason);
    };
    environment.confirm = [this](QWidget *, const QString &text) {
        record(QStringLiteral("Warning"), text);
        if (m_questionAnswers.empty())
            return true;
        const bool answer = m_questionAnswers.front();
        m_questionAnswers.erase(m_questionAnswers.begin());
        return answer;
    };
    environment.report = [this](QWidget *, const QString &message) {
        record(QStringLiteral("Error"), message);
        if (m_reportAnswers.empty())
            return koltar::ErrorReportAnswer::GoOn;
        const koltar::ErrorReportAnswer answer = m_reportAnswers.front();
        m_reportAnswers.erase(m_reportAnswers.begin());
        return answer;
    };
    environment.keepOrOverwrite = [this](QWidget *, const QString &text) {
        record(QStringLiteral("Warning"), text);
        if (m_storedFileAnswers.empty())
            return TForm1::StoredFileChoice::Keep;
        const TForm1::StoredFileChoice answer = m_storedFileAnswers.front();
        m_storedFileAnswers.erase(m_storedFileAnswers.begin());
        return answer;
    };
}

void RecordedBoxes::record(const QString &title, const QString &text, const QString &informativeText)
{
    texts << text;
    informativeTexts << informativeText;
    titles << title;
    if (!m_looks.empty()) {
        const auto look = std::move(m_looks.front());
        m_looks.erase(m_looks.begin());
        look();
    }
}

WindowUnderTest::WindowUnderTest(WindowSetup setup)
    : m_now(std::make_shared<QDateTime>(setup.now))
{
    if (!setup.settingsFile.isNull()) {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(setup.settingsFile) < 0)
            throw std::runtime_error("cannot write the test's settings file");
    }
    TForm1::Environment environment = TForm1::defaultEnvironment();
    if (!setup.realBoxes)
        boxes.install(environment);
    environment.settingsPath = settingsPath();
    environment.listSerialPorts = setup.listSerialPorts
                                      ? setup.listSerialPorts
                                      : [ports = setup.ports] { return ports; };
    environment.clock = [now = m_now] { return *now; };
    m_form = std::make_unique<TForm1>(environment);
    if (!m_form->FormCreate())
        throw std::runtime_error("the window asked to end the program");
    m_form->show();
}

QByteArray WindowUnderTest::storedSettings() const
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WindowUnderTest::usePort(const QString &device)
{
    m_form->ComboBox_ComPort->setEditText(device);
}

bool WindowUnderTest::close()
{
    return m_form->close();
}
