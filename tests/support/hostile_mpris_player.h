#pragma once

// An MPRIS player on a given bus that answers what the test tells it to: properties of any
// type, no answer at all, signals at will. The bus's other side is the source under test.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantMap>

class HostileMprisPlayer : public QDBusVirtualObject
{
public:
    // Connects to the bus at `address` and takes the well-known name `name`
    // ("org.mpris.MediaPlayer2.<name>"); check isReady().
    HostileMprisPlayer(const QString &address, const QString &name);
    ~HostileMprisPlayer() override;

    bool isReady() const { return m_ready; }
    // What GetAll answers from now on; answer(false): no answer ever.
    void setProperties(const QVariantMap &properties) { m_properties = properties; }
    void answer(bool answers) { m_answers = answers; }
    // A PropertiesChanged signal with these changes.
    bool announce(const QVariantMap &changed);
    // Another well-known name on the same connection.
    bool takeName(const QString &name);
    int requests() const { return m_requests; }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    // Values whose D-Bus type is not the one a player should use.
    static QVariant stringMap(const QMap<QString, QString> &map); // a{ss}
    static QVariant integerMap(const QMap<int, QDBusVariant> &map);   // a{iv}

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QVariantMap m_properties;
    bool m_answers = true;
    bool m_ready = false;
    int m_requests = 0;
};
