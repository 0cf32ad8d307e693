#include "tools/koltar_monitor/alarm_program.h"

#include <QProcess>
#include <QStringList>

namespace koltar {

bool startAlarmProgram(const QString &program, const QString &port, const AlarmEvent &event)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOLTAR_EVENT"), event.kind == AlarmEvent::Kind::Alarm
                                                           ? QStringLiteral("alarm")
                                                           : QStringLiteral("recovery"));
    environment.insert(QStringLiteral("KOLTAR_ALARM"), event.words);
    QStringList names;
    for (const FieldCheck &field : event.fields) {
        names << field.field;
        environment.insert(QStringLiteral("KOLTAR_SENT_") + field.field, field.sent);
        environment.insert(QStringLiteral("KOLTAR_ON_AIR_") + field.field, field.onAir);
    }
    environment.insert(QStringLiteral("KOLTAR_FIELD"), names.join(QLatin1Char(' ')));
    // As before an incident listed its fields: a script written for one field a run reads these.
    if (!event.fields.isEmpty()) {
        environment.insert(QStringLiteral("KOLTAR_SENT"), event.fields.constFirst().sent);
        environment.insert(QStringLiteral("KOLTAR_ON_AIR"), event.fields.constFirst().onAir);
    }
    environment.insert(QStringLiteral("KOLTAR_PORT"), port);
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace koltar
