/*
 * Lets the user choose rows of an open dataset through the interaction service, either one row by
 * position or several by key. Both choices begin alike: they check the source, split the title and
 * refuse an empty list that has a message. The single choice then moves the dataset to the chosen
 * row, while the multiple choice carries its keys in and out through one string. The text search
 * stands apart and needs no dataset.
 */
#include "lookups.h"

#include "clientdataset.h"
#include "datasource.h"
#include "errors.h"
#include "interaction.h"

#include <QCoreApplication>
#include <QStringList>

namespace adv {

namespace {

ClientDataSet& dataSetOf(DataSource* source)
{
    if (!source || !source->dataSet())
        throw Error(QStringLiteral("Pesquisa sem conjunto de dados."));
    ClientDataSet& data = *source->dataSet();
    if (!data.active())
        throw Error(QCoreApplication::translate(
            "lookups", "O conjunto de dados da pesquisa não está aberto."));
    return data;
}

// An empty list shows its message (when the title carries one) instead of the list.
bool refuseEmpty(ClientDataSet& data, const PickTitle& title)
{
    if (!data.isEmpty() || title.emptyMessage.isEmpty())
        return false;
    interaction().showMessage(MessageKind::Warning, title.emptyMessage);
    return true;
}

} // namespace

PickTitle splitPickTitle(const QString& text)
{
    // Only the first bar splits, so "A|B|C" gives the title "A" and the message "B|C".
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {text, {}};
    return {text.left(bar), text.mid(bar + 1)};
}

QString selectionString(const QStringList& keys)
{
    if (keys.isEmpty())
        return {};
    return QLatin1Char('_') + keys.join(QLatin1Char('_')) + QLatin1Char('_');
}

bool Pesquisar(DataSource* source, const QString& title, bool, bool)
{
    ClientDataSet& data = dataSetOf(source);
    const PickTitle parts = splitPickTitle(title);
    if (refuseEmpty(data, parts))
        return false;
    const std::optional<int> row = interaction().pickOne(data, parts.title);
    // Rows are counted from 1 here; an answer outside 1..recordCount() counts as a cancel and
    // leaves the current row alone.
    if (!row || *row < 1 || *row > data.recordCount())
        return false;
    data.setRecNo(*row);
    return true;
}

bool PesquisaLista(DataSource* source, const QString& keyField, const QString& title, bool,
                   QString& selection)
{
    ClientDataSet& data = dataSetOf(source);
    Field* key = data.fieldByName(keyField);
    const PickTitle parts = splitPickTitle(title);
    if (refuseEmpty(data, parts))
        return false;

    // A key is marked when the incoming string holds it between bars, so keys that
    // contain "_" themselves are still found.
    QStringList marked;
    for (int row = 0, count = data.recordCount(); row < count; ++row) {
        ClientDataSet::DisplayRow at(data, row);
        const QString value = key->asString();
        // The bars on both sides prevent partial matches: "_0012_" marks the key "0012" but not
        // "001". An empty key is left out because it would search for "__".
        if (!value.isEmpty() && selection.contains(QLatin1Char('_') + value + QLatin1Char('_')))
            marked.append(value);
    }
    const std::optional<QStringList> chosen =
        interaction().pickMany(data, keyField, parts.title, marked);
    if (!chosen)
        return false;
    selection = selectionString(*chosen);
    return true;
}

bool searchMatches(const QString& shown, const QString& typed)
{
    if (shown.startsWith(typed, Qt::CaseInsensitive))
        return true;
    auto bare = [](const QString& text) {
        QString out;
        for (QChar c : text)
            if (c.isLetterOrNumber())
                out.append(c);
        return out;
    };
    const QString key = bare(typed);
    // Equal sizes mean that `typed` held only letters and digits. "1234" therefore matches
    // "123.456.789-01", bared to "12345678901", while "123-4" shrinks to four characters and has
    // to match the shown text literally.
    return key.size() == typed.size() && bare(shown).startsWith(key, Qt::CaseInsensitive);
}

} // namespace adv
