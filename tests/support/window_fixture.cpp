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

namespace {

// The answer a test set for the next box, else the box's default.
template <class Answer>
Answer takeNext(std::vector<Answer> &answers, Answer byDefault)
{
    if (answers.empty())
        return byDefault;
    const Answer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

} // namespace

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList listEntries(const QComboBox *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->itemText(i);
    return all;
}

bool isPartOfAList(const QWidget *widget)
{
    for (const QObject *up = widget->parent(); up; up = up->parent()) {
        if (qobject_cast<const QComboBox *>(up))
            return true;
    }
    return false;
}

void RecordedBoxes::install(TForm1::Environment &environment)
{
    environment.warn = [this](QWidget *, const QString &text, const QString &reason) -> QObject * {
        record(QStringLiteral("Warning"), text, reason);
        if (!keepWarningsOpen)
            return nullptr;
        m_openWarnings.push_back(std::make_unique<QObject>());
        return m_openWarnings.back().get();
    };
    environment.confirm = [this](QWidget *, const QString &text) {
        record(QStringLiteral("Warning"), text);
        return takeNext(m_questionAnswers, true);
    };
    environment.report = [this](QWidget *, const QString &message) {
        record(QStringLiteral("Error"), message);
        return takeNext(m_reportAnswers, koltar::ErrorReportAnswer::GoOn);
    };
    environment.keepOrOverwrite = [this](QWidget *, const QString &text) {
        record(QStringLiteral("Warning"), text);
        return takeNext(m_storedFileAnswers, TForm1::StoredFileChoice::Keep);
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
    environment.driverAllowance = setup.driverAllowance;
    if (setup.transportFor)
        environment.transportFor = setup.transportFor;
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

bool WindowUnderTest::waitForSends(std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor([this] { return m_form->SdpoSerial1.isIdle(); }, int(timeout.count()));
}
