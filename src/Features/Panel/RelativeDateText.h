#pragma once

#include "Features/Localization/AppLanguage.h"

#include <QDateTime>
#include <QString>

// "5 minutes ago": a past date relative to now in the largest unit that is not zero (seconds,
// minutes, hours, days, weeks, months, years), in the interface language of construction.
class RelativeDateText {
public:
    explicit RelativeDateText(AppLanguage language);

    // A date at or after now counts as one second ago.
    QString string(const QDateTime& date, const QDateTime& now) const;

private:
    AppLanguage language;
};
