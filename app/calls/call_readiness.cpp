/*
 * Turns the host's stored record of the last call alert into one English line, and gives the
 * readiness controller its one action, a dispose that notifies once. describeLastRing first checks
 * that the record has a map and a usable time, then joins the local clock time, the sentence from
 * outcomeOf and up to three notes on sound, ringer and Do Not Disturb. Each note carries its own
 * leading space, so an empty one leaves no gap.
 */
#include "calls/call_readiness.h"

#include "base/time.h"

namespace ruvo {

CallReadinessController::CallReadinessController(NotifyNative *notify, platform::SecureStorage *storage,
                                                 QObject *parent)
    : ChangeNotifier(parent), m_notify(notify), m_storage(storage)
{}

void CallReadinessController::dispose()
{
    if (m_disposed)
        return;
    // Set before the listeners run, so one that calls dispose() again returns at the guard above.
    m_disposed = true;
    notifyListeners();
}

namespace {

QString outcomeOf(const json::Object &ring)
{
    const QString route = json::textOrEmpty(ring, "route");
    const json::Value *posted = ring.if_contains("posted");
    // Only an explicit false counts as a failed post, and it wins over the route. A skipped ring
    // is exempt, so its reason is still reported below.
    if (posted && posted->is_bool() && !posted->get_bool() && route != QLatin1String("skipped"))
        return QStringLiteral("the notification could not be posted.");
    if (route == QLatin1String("full_screen"))
        return QStringLiteral("Ruvo asked Android for the full-screen call screen.");
    if (route == QLatin1String("heads_up"))
        return QStringLiteral("Ruvo sent a banner only, because full-screen calls are off.");
    if (route == QLatin1String("waiting"))
        return QStringLiteral("Ruvo sent a silent banner, because it thought another call was active.");
    if (route == QLatin1String("skipped")) {
        const QString reason = json::textOrEmpty(ring, "reason");
        if (reason == QLatin1String("notifications_off"))
            return QStringLiteral("not shown, because notifications are off.");
        if (reason == QLatin1String("not_signed_in"))
            return QStringLiteral("not shown, because this phone was not signed in.");
        if (reason == QLatin1String("expired"))
            return QStringLiteral("arrived after the call had ended.");
        return QStringLiteral("not shown.");
    }
    // A missing or unknown route ends up here and reads as shown.
    return QStringLiteral("shown.");
}

} // namespace

std::optional<QString> describeLastRing(const json::Object &status)
{
    const json::Value *last = status.if_contains("last_ring");
    if (!last || !last->is_object())
        return std::nullopt;
    const json::Object &ring = last->get_object();
    const json::Value *at = ring.if_contains("at_ms");
    // A missing, fractional or out-of-range time gives no line at all, since the sentence starts
    // with it.
    const auto ms = json::wholeNumber(at, json::Fractions::refused, -kMaxEpochMs, kMaxEpochMs);
    if (!ms)
        return std::nullopt;

    QString sound;
    const QString problem = json::textOrEmpty(ring, "problem");
    if (problem == QLatin1String("silent"))
        sound = QStringLiteral(" The call sound was silent.");
    else if (problem == QLatin1String("lowered"))
        sound = QStringLiteral(" The call sound was set too low.");
    else if (problem == QLatin1String("disabled"))
        sound = QStringLiteral(" Call alerts were turned off.");
    QString ringer;
    const QString mode = json::textOrEmpty(ring, "ringer_mode");
    if (mode == QLatin1String("vibrate"))
        ringer = QStringLiteral(" The phone was on vibrate.");
    else if (mode == QLatin1String("silent"))
        ringer = QStringLiteral(" The phone was silent.");
    const json::Value *dnd = ring.if_contains("do_not_disturb");
    const QString quiet =
        dnd && dnd->is_bool() && dnd->get_bool() ? QStringLiteral(" Do Not Disturb was on.") : QString();

    const QTime local = Timestamp::fromMs(*ms).toLocal().time();
    // Both parts are padded to two digits, so five past nine reads 09:05.
    const QString clock =
        QStringLiteral("%1:%2").arg(local.hour(), 2, 10, QLatin1Char('0')).arg(local.minute(), 2, 10, QLatin1Char('0'));
    // A heads_up route with the problem "lowered" gives: Last call alert at 09:05: Ruvo sent a
    // banner only, because full-screen calls are off. The call sound was set too low.
    return QStringLiteral("Last call alert at ") + clock + QStringLiteral(": ") + outcomeOf(ring) + sound + ringer
           + quiet;
}

} // namespace ruvo
