#include "tools/koltar_monitor/alarm_program.h"

#include <QProcess>

namespace koltar {

bool startAlarmProgram(const QString &program, const QString &port, const FieldCheck &field, const QString &alarm)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOLTAR_ALARM"), alarm);
    environment.insert(QStringLiteral("KOLTAR_FIELD"), field.field);
    environment.insert(QStringLiteral("KOLTAR_SENT"), field.sent);
    environment.insert(QStringLiteral("KOLTAR_ON_AIR"), field.onAir);
    environment.insert(QStringLiteral("KOLTAR_PORT"), port);
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace koltar
