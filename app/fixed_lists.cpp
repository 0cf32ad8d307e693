/*
 * Supplies the fixed texts of the drop-down lists; since position is the code, an entry put in or
 * moved shifts the meaning of those after it.
 */
#include "app/fixed_lists.h"

QStringList programmeTypeEntries()
{
    return {
        "none", "News", "Current affairs", "Information", "Sport", "Education", "Drama",
        "Culture", "Science", "Varied", "Pop Music", "Rock Music", "M.O.R. Music",
        "Light classical", "Serious classical",
        // The RDS name of code 15.
        "Other Music",
        "Weather", "Finance", QStringLiteral("Children\u2019s programmes"), "Social Affairs",
        "Religion", "Phone In", "Travel", "Leisure", "Jazz Music", "Country Music",
        "National Music", "Oldies Music", "Folk Music", "Documentary", "Alarm Test", "Alarm",
    };
}

QStringList psSpeedEntries()
{
    return {"1 sec", "1.5 sec", "2 sec", "2.5 sec", "3 sec",
            "3.5 sec", "4 sec", "4.5 sec", "5 sec"};
}

QStringList decoderIdEntries()
{
    return {"Mono", "Stereo", "Not Artificial Head", "Artificial Head", "Compressed"};
}

QStringList encoderModelEntries()
{
    return {"KOLTAR1 (16f628a)", "KOLTAR2 (16f88)"};
}

QStringList afCountEntries()
{
    return {"0", "1", "2", "3", "4", "5", "6"};
}

QStringList frequencyEntries(const QString &decimalPoint)
{
    QStringList entries;
    for (int i = 0; i < frequencyNotAvailableIndex; ++i) {
        // Computed in floating point and written with at most 15 significant
        // digits, which gives one decimal place, or none for whole megahertz.
        const double megahertz = 87.5 + 0.1 * i;
        // Index 3 gives 87.8 and index 5 gives 88 without a decimal; the point is replaced
        // afterwards because QString::number() writes a dot in every locale.
        entries << QString::number(megahertz, 'g', 15).replace('.', decimalPoint);
    }
    // Lands at index 205, frequencyNotAvailableIndex, because the loop filled 0 to 204.
    entries << "N/A";
    return entries;
}
