#include "Features/Panel/RelativeDateText.h"

#include "Features/Localization/L10n.h"

namespace {

// Whole calendar months from one local date to a later one.
qint64 monthsBetween(const QDateTime& from, const QDateTime& to)
{
    const QDate start = from.toLocalTime().date();
    const QDate end = to.toLocalTime().date();
    qint64 months = qint64(end.year() - start.year()) * 12 + (end.month() - start.month());
    if (end.day() < start.day())
        --months;
    return std::max<qint64>(months, 0);
}

} // namespace

RelativeDateText::RelativeDateText(AppLanguage language)
    : language(language.resolved(AppLanguage::systemPreferredLanguages()))
{
}

QString RelativeDateText::string(const QDateTime& date, const QDateTime& now) const
{
    const qint64 seconds = std::max<qint64>(date.secsTo(now), 1);
    const auto text = [this](qint64 count, const QString& one, const QString& many) {
        return count == 1 ? L10n::string(one, language) : L10n::format(language, many, count);
    };
    if (seconds < 60)
        return text(seconds, L10n::key("1 second ago"), L10n::key("%ld seconds ago"));
    if (seconds < 3600)
        return text(seconds / 60, L10n::key("1 minute ago"), L10n::key("%ld minutes ago"));
    if (seconds < 86400)
        return text(seconds / 3600, L10n::key("1 hour ago"), L10n::key("%ld hours ago"));
    const qint64 months = monthsBetween(date, now);
    if (months >= 12)
        return text(months / 12, L10n::key("1 year ago"), L10n::key("%ld years ago"));
    if (months >= 1)
        return text(months, L10n::key("1 month ago"), L10n::key("%ld months ago"));
    const qint64 days = seconds / 86400;
    if (days >= 7)
        return text(days / 7, L10n::key("1 week ago"), L10n::key("%ld weeks ago"));
    return text(days, L10n::key("1 day ago"), L10n::key("%ld days ago"));
}
