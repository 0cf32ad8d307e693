#include "tools/now_playing/mpd_source.h"

#include <QFileInfo>
#include <QStringBuilder>
#include <algorithm>
#include <utility>

namespace koltar {

namespace {

// mpd's lines are short; a longer one is no mpd talking.
constexpr qsizetype longestLine = 64 * 1024;
constexpr qsizetype mostReplyLines = 4096;
// Lines taken at one turn of the event loop: an mpd that floods holds up nothing else.
constexpr int linesAtATime = 256;
// mpd ends its lines with a line feed; a longer line than the bound is no mpd's.
constexpr LineRules replyLines {LineEnd::LineFeed, Overlong::Report, longestLine};
// Our commands are a few short lines: more waiting means mpd is not reading them.
constexpr qint64 mostQueued = 4096;

// "currentsong" and "status" in one reply, their parts ended by "list_OK".
NowPlaying nowPlayingOf(const QByteArrayList &reply)
{
    NowPlaying now;
    QStringList artists;
    QString file;
    bool inStatus = false;
    for (const QByteArray &line : reply) {
        // The first "list_OK" ends the song's part, so tags are taken before it and the state only
        // after it.
        if (line == "list_OK") {
            inStatus = true;
            continue;
        }
        // The first ": " parts key from value, so a title may hold one itself: "Title: A: B" gives
        // "A: B".
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        const QString value = QString::fromUtf8(line.mid(colon + 2));
        if (inStatus) {
            if (key == "state")
                now.playing = value == QLatin1StringView("play");
        } else if (key == "Artist") {
            // mpd sends one line for each artist of a song. They are gathered here and joined
            // below, while a repeated title or album replaces the one before.
            artists << value;
        } else if (key == "Title") {
            now.title = value;
        } else if (key == "Album") {
            now.album = value;
        } else if (key == "Name") {
            now.name = value;
        } else if (key == "file") {
            file = value;
        }
    }
    now.artist = artists.join(QStringLiteral(", "));
    // An untagged file goes by its name, as mpc shows it; a stream's address never.
    if (now.artist.isEmpty() && now.title.isEmpty() && !file.contains(QStringLiteral("://")))
        now.title = QFileInfo(file).completeBaseName();
    return now;
}

QByteArray quoted(const QString &argument)
{
    QByteArray bytes = argument.toUtf8();
    // Backslashes go first: done second, it would double those just put before the quotes. The
    // password a"b\c is sent as "a\"b\\c". Line breaks are not handled here; mpdAddress() has
    // refused them.
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

} // namespace

MpdSource::MpdSource(MpdSetup setup, QObject *parent)
    : NowPlayingSource(parent), m_setup(std::move(setup)), m_nextPause(m_setup.firstPause), m_splitter(replyLines)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &MpdSource::connectNow);
    m_answerWait.setSingleShot(true);
    connect(&m_answerWait, &QTimer::timeout, this, [this] {
        lose(QStringLiteral("no answer within %1 s").arg(std::chrono::duration<double>(m_setup.answerDeadline).count()));
    });
    m_well.setSingleShot(true);
    connect(&m_well, &QTimer::timeout, this, &MpdSource::wellAgain);
    connect(&m_summary, &QTimer::timeout, this, &MpdSource::sumUpLosses);
    m_readOn.setSingleShot(true);
    connect(&m_readOn, &QTimer::timeout, this, &MpdSource::readReplies);
    m_socket.setReadBufferSize(longestLine + 1);
    connect(&m_socket, &QTcpSocket::readyRead, this, &MpdSource::readReplies);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { lose(m_socket.errorString()); });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { lose(QStringLiteral("mpd closed the connection")); });
}

MpdSource::~MpdSource()
{
    // Closing on the way out is no loss to report.
    m_socket.disconnect(this);
}

bool MpdSource::start()
{
    // Connecting goes on in the background, so an mpd that is down at start is no failure here: it
    // goes through lose() and is tried again.
    connectNow();
    return true;
}

void MpdSource::connectNow()
{
    m_splitter.unfinished();
    m_lines.clear();
    m_reply.clear();
    m_awaiting = Awaiting::Greeting;
    m_answerWait.start(m_setup.answerDeadline);
    m_socket.connectToHost(m_setup.address.host, m_setup.address.port);
    // A host that vanished without a word is noticed, not waited on for ever.
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

void MpdSource::readReplies()
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    // The lines of one read beyond a turn's share wait for the next turn, before more is read.
    if (m_lines.isEmpty())
        m_lines = m_splitter.feed(m_socket.read(longestLine + 1));
    for (int lines = 0; !m_lines.isEmpty(); ++lines) {
        if (lines == linesAtATime) {
            m_readOn.start(0);
            return;
        }
        const SplitLine line = m_lines.takeFirst();
        if (line.overlong)
            return lose(QStringLiteral("a line of more than %1 bytes").arg(longestLine));
        if (line.bytes.startsWith("OK") || line.bytes.startsWith("ACK")) {
            replied(line.bytes);
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return;
        } else if (m_reply.size() < mostReplyLines) {
            m_reply << line.bytes;
        } else {
            return lose(QStringLiteral("a reply of more than %1 lines").arg(mostReplyLines));
        }
    }
    if (m_socket.bytesAvailable() > 0)
        m_readOn.start(0);
}

void MpdSource::replied(const QByteArray &ending)
{
    const QByteArrayList reply = std::exchange(m_reply, {});
    if (ending.startsWith("ACK")) {
        // "ACK [error@command] {name} message"
        const QString message = QString::fromUtf8(ending.mid(ending.indexOf('}') + 1)).trimmed();
        return lose(m_awaiting == Awaiting::Password ? QStringLiteral("mpd refused the password")
                                                     : QStringLiteral("mpd answered: %1").arg(message));
    }
    switch (m_awaiting) {
    case Awaiting::Greeting:
        if (!ending.startsWith("OK MPD "))
            return lose(QStringLiteral("no mpd greeting"));
        if (!m_setup.address.password.isEmpty())
            return ask(Awaiting::Password, "password " % quoted(m_setup.address.password) % '\n');
        [[fallthrough]];
    case Awaiting::Password:
    case Awaiting::Change:
        return ask(Awaiting::Song, "command_list_ok_begin\ncurrentsong\nstatus\ncommand_list_end\n");
    case Awaiting::Song:
        answered();
        publish(nowPlayingOf(reply));
        return ask(Awaiting::Change, "idle player\n");
    }
}

void MpdSource::ask(Awaiting what, const QByteArray &command)
{
    m_awaiting = what;
    // With the deadline running, a song longer than it would count as a lost connection.
    if (what == Awaiting::Change)
        m_answerWait.stop();
    else
        m_answerWait.start(m_setup.answerDeadline);
    m_socket.write(command);
    if (m_socket.bytesToWrite() > mostQueued)
        lose(QStringLiteral("mpd does not read what is sent"));
}

// The first answer after a loss is said at once; a loss again before mpd has stayed well for a
// while is held, like every answer and loss after it: one that floods answers and reads
// nothing is reached and lost again at every try.
void MpdSource::answered()
{
    if (!m_troubleSaid) {
        m_nextPause = m_setup.firstPause;
        return;
    }
    if (!std::exchange(m_backSaid, true))
        emit note(QStringLiteral("mpd at %1 reached again").arg(where()));
    if (!m_well.isActive())
        m_well.start(m_setup.wellFor);
}

void MpdSource::wellAgain()
{
    if (m_lossesHeld > 0)
        emit note(QStringLiteral("mpd at %1 has stayed, after it was lost again %2 times (last: %3)")
                      .arg(where())
                      .arg(m_lossesHeld)
                      .arg(m_lastWhy));
    m_troubleSaid = false;
    m_backSaid = false;
    m_lossesHeld = 0;
    m_summary.stop();
    m_nextPause = m_setup.firstPause;
}

void MpdSource::sumUpLosses()
{
    if (m_lossesHeld == 0)
        return;
    emit note(QStringLiteral("mpd at %1 answered and was lost again %2 times (last: %3); trying again, less often "
                             "the longer it takes")
                  .arg(where())
                  .arg(m_lossesHeld)
                  .arg(m_lastWhy));
    m_lossesHeld = 0;
}

void MpdSource::lose(const QString &why)
{
    if (m_pause.isActive())
        return; // the error and the disconnection of one loss
    if (!m_troubleSaid) {
        emit note(QStringLiteral("mpd at %1: %2; trying again, less often the longer it takes")
                      .arg(where(), why));
        m_troubleSaid = true;
        m_summary.start(m_setup.summaryEvery);
    } else if (m_backSaid) {
        ++m_lossesHeld;
        m_lastWhy = why;
    }
    m_well.stop();
    // The pause first: aborting a connected socket reports its disconnection at once.
    m_pause.start(m_nextPause);
    m_answerWait.stop();
    m_readOn.stop();
    m_nextPause = std::min(m_nextPause * 2, m_setup.longestPause);
    m_socket.abort();
    publish(NowPlaying {});
}

QString MpdSource::where() const
{
    // An IPv6 host gets its brackets back, so that the port stands apart: "[::1]:6600".
    const QString host = m_setup.address.host.contains(QLatin1Char(':'))
                             ? u'[' % m_setup.address.host % u']'
                             : m_setup.address.host;
    return host % u':' % QString::number(m_setup.address.port);
}

} // namespace koltar
#include "moc_mpd_source.cpp"
