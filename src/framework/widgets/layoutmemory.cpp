#include "layoutmemory.h"

#include "dbgrid.h"
#include "usercontext.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace adv {

namespace {

QString& fileName()
{
    static QString name;
    return name;
}

// "layout/OPERATOR/FORM/": an operator's code is a plain word; anything else in it would
// only make a key of its own.
QString groupOf(const QWidget* form)
{
    QString op = Operador().trimmed().toUpper();
    op.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("%1/%2").arg(op.isEmpty() ? QStringLiteral("-") : op, form->objectName());
}

QMdiSubWindow* childWindowOf(QWidget* form)
{
    return qobject_cast<QMdiSubWindow*>(form->parentWidget());
}

} // namespace

void setLayoutFile(const QString& path)
{
    fileName() = path;
}

QString layoutFile()
{
    return fileName();
}

void saveLayout(QWidget* form)
{
    if (fileName().isEmpty() || !form || form->objectName().isEmpty())
        return;
    QSettings s(fileName(), QSettings::IniFormat);
    s.beginGroup(groupOf(form));
    if (QMdiSubWindow* sub = childWindowOf(form)) {
        // Its normal place: a screen is always shown at normal size first.
        if (!sub->isMaximized() && !sub->isMinimized())
            s.setValue(QStringLiteral("geometry"), sub->geometry());
    } else if (form->isWindow()) {
        s.setValue(QStringLiteral("window"), form->saveGeometry());
    }
    for (const QSplitter* splitter : form->findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty())
            s.setValue(QStringLiteral("splitter/") + splitter->objectName(), splitter->saveState());
    }
    for (const TDBGrid* grid : form->findChildren<TDBGrid*>()) {
        if (grid->objectName().isEmpty())
            continue;
        QVariantList widths;
        for (int i = 0; i < grid->horizontalHeader()->count(); ++i)
            widths << grid->columnWidth(i);
        s.setValue(QStringLiteral("columns/") + grid->objectName(), widths);
    }
}

void restoreLayout(QWidget* form)
{
    if (fileName().isEmpty() || !form || form->objectName().isEmpty())
        return;
    QSettings s(fileName(), QSettings::IniFormat);
    s.beginGroup(groupOf(form));
    if (QMdiSubWindow* sub = childWindowOf(form)) {
        QRect kept = s.value(QStringLiteral("geometry")).toRect();
        if (kept.isValid() && sub->mdiArea()) {
            // Inside the area it has now, which may be smaller than when it was kept.
            const QSize room = sub->mdiArea()->viewport()->size();
            kept.setSize(kept.size().boundedTo(room));
            kept.moveTo(qBound(0, kept.x(), qMax(0, room.width() - kept.width())),
                        qBound(0, kept.y(), qMax(0, room.height() - kept.height())));
            sub->setGeometry(kept);
        }
    } else if (form->isWindow()) {
        // Qt keeps a restored window on the screens there are now.
        form->restoreGeometry(s.value(QStringLiteral("window")).toByteArray());
    }
    for (QSplitter* splitter : form->findChildren<QSplitter*>()) {
        const QByteArray state =
            s.value(QStringLiteral("splitter/") + splitter->objectName()).toByteArray();
        if (!splitter->objectName().isEmpty() && !state.isEmpty())
            splitter->restoreState(state);
    }
    for (TDBGrid* grid : form->findChildren<TDBGrid*>()) {
        const QVariantList widths =
            s.value(QStringLiteral("columns/") + grid->objectName()).toList();
        if (grid->objectName().isEmpty() || widths.size() != grid->horizontalHeader()->count())
            continue; // kept for other columns: not this grid's any more
        for (int i = 0; i < widths.size(); ++i)
            if (const int w = widths.at(i).toInt(); w > 0)
                grid->setColumnWidth(i, w);
    }
}

namespace {
// Every preset of the form in one value: names are the person's own words, which a key
// of the file could not hold as they are.
const QString presetsKey = QStringLiteral("presets");

QVariantMap presetsOf(const QWidget* form)
{
    if (fileName().isEmpty() || !form)
        return {};
    QSettings s(fileName(), QSettings::IniFormat);
    s.beginGroup(groupOf(form));
    return s.value(presetsKey).toMap();
}

void keepPresets(const QWidget* form, const QVariantMap& presets)
{
    if (fileName().isEmpty() || !form)
        return;
    QSettings s(fileName(), QSettings::IniFormat);
    s.beginGroup(groupOf(form));
    s.setValue(presetsKey, presets);
}
} // namespace

QStringList presetNames(const QWidget* form)
{
    QStringList names = presetsOf(form).keys();
    names.sort(Qt::CaseInsensitive);
    return names;
}

void savePreset(const QWidget* form, const QString& name, const QVariantHash& values)
{
    QVariantMap presets = presetsOf(form);
    presets.insert(name, values);
    keepPresets(form, presets);
}

QVariantHash loadPreset(const QWidget* form, const QString& name)
{
    return presetsOf(form).value(name).toHash();
}

void removePreset(const QWidget* form, const QString& name)
{
    QVariantMap presets = presetsOf(form);
    presets.remove(name);
    keepPresets(form, presets);
}

} // namespace adv
