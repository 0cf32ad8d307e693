#include "commands/model_limits.h"

#include "commands/value_tables.h"

namespace koltar {

ModelLimits modelLimits(int modelIndex)
{
    if (modelIndex == 0)
        return {32, 24, 6, 0};
    return {64, 56, 10, 6};
}

int modelIndexOf(const QString &modelName)
{
    const QStringList models = encoderModelEntries();
    for (int i = 0; i < models.size(); ++i) {
        if (models[i].compare(modelName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace koltar
